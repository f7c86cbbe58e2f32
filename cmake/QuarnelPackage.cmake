# `cpack -G DEB` in a build directory: the packages a Debian packager would
# make of this tree, one per install component (see QuarnelInstall.cmake):
#   quarnel          the program and its desktop files
#   lib<name><so>    each shared library, named after its soname
#   lib<name>-dev    its headers, unversioned link and CMake package files
# All come from one source and carry its version.
set(CPACK_PACKAGE_NAME "quarnel")
set(CPACK_PACKAGE_VENDOR "Tessaly")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Quarnel developers <quarnel@tessaly.invalid>")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_PACKAGE_SOURCE "quarnel")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Writes `source` compressed the way Debian wants it (no time stamp) into the
# build tree and stores the path in `out`.
function(quarnel_gzip source name out)
  set(output "${CMAKE_BINARY_DIR}/packaging/${name}")
  add_custom_command(OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/packaging"
    COMMAND gzip -n -9 -c "${source}" > "${output}"
    DEPENDS "${source}" VERBATIM)
  string(MAKE_C_IDENTIFIER "quarnel_${name}" target)
  add_custom_target(${target} ALL DEPENDS "${output}")
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

quarnel_gzip("${PROJECT_SOURCE_DIR}/packaging/deb/changelog" changelog.gz _changelog)
quarnel_gzip("${PROJECT_SOURCE_DIR}/packaging/desktop/Quarnel.1" Quarnel.1.gz _manual)

# One Debian package from install component `component`: its name, section,
# description (first line the synopsis), the relations given, and the
# copyright file and changelog Debian wants in its documentation folder.
function(quarnel_debian_package component package section description)
  cmake_parse_arguments(ARG "" "" "DEPENDS;CONTROL_EXTRA" ${ARGN})
  string(TOUPPER "${component}" key)
  set(CPACK_DEBIAN_${key}_PACKAGE_NAME "${package}" PARENT_SCOPE)
  set(CPACK_DEBIAN_${key}_PACKAGE_SECTION "${section}" PARENT_SCOPE)
  set(CPACK_DEBIAN_${key}_DESCRIPTION "${description}" PARENT_SCOPE)
  list(JOIN ARG_DEPENDS ", " depends)
  set(CPACK_DEBIAN_${key}_PACKAGE_DEPENDS "${depends}" PARENT_SCOPE)
  set(CPACK_DEBIAN_${key}_PACKAGE_CONTROL_EXTRA "${ARG_CONTROL_EXTRA}" PARENT_SCOPE)
  set(doc_dir "${CMAKE_INSTALL_DATADIR}/doc/${package}")
  install(FILES "${PROJECT_SOURCE_DIR}/packaging/deb/copyright" "${_changelog}"
    DESTINATION ${doc_dir} COMPONENT ${component})
  set(CPACK_COMPONENTS_ALL ${CPACK_COMPONENTS_ALL} ${component} PARENT_SCOPE)
endfunction()

# The libraries: what each does, for its two packages' descriptions.
set(_VoskLink_about "Tessaly accessory-link protocol library"
  "VoskLink finds accessory-chip headsets on USB HID, frames, queues and times\nout the commands sent to them, decodes the replies into named, typed values,\nand runs the identification, firmware-information and firmware-image update\nsequences.")
set(_VoskBridge_about "bridge to the Tessaly accessory-link library"
  "VoskBridge is the thin library through which an application drives VoskLink:\nreference-counted manager and record objects, and a delegate interface that\ncarries VoskLink's events back up.")

set(_version "${CPACK_PACKAGE_VERSION}")
set(_libraries VoskLink VoskBridge)
foreach(library IN LISTS _libraries)
  string(TOLOWER "${library}" lower)
  # dpkg-shlibdeps finds the project's libraries in the build tree and leaves
  # them out: the relations below name their packages.
  get_target_property(built_in ${library} BINARY_DIR)
  list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${built_in}")
  get_target_property(soversion ${library} SOVERSION)
  set(_${library}_runtime "lib${lower}${soversion}")
  set(_${library}_dev "lib${lower}-dev")
  list(GET _${library}_about 0 synopsis)
  list(GET _${library}_about 1 about)

  # A library depends on the runtime packages of the libraries it links; its
  # development files on theirs too, as its CMake config finds them.
  set(runtime_depends)
  set(dev_depends "${_${library}_runtime} (= ${_version})")
  get_target_property(uses ${library} QUARNEL_CONFIG_DEPENDENCIES)
  foreach(used IN LISTS uses)
    if(DEFINED _${used}_runtime)
      list(APPEND runtime_depends "${_${used}_runtime} (>= ${_version})")
      list(APPEND dev_depends "${_${used}_dev} (= ${_version})")
    endif()
  endforeach()

  quarnel_debian_package(${library} ${_${library}_runtime} libs
    "${synopsis}\n${about}\n\nThis package holds the shared library."
    DEPENDS ${runtime_depends}
    CONTROL_EXTRA "${PROJECT_SOURCE_DIR}/packaging/deb/triggers")
  list(APPEND CPACK_QUARNEL_RUNTIME_PACKAGES ${_${library}_runtime})
  quarnel_debian_package(${library}Dev ${_${library}_dev} libdevel
    "${synopsis} - development files\n${about}\n\nThis package holds the headers, the link library and the CMake package files\n(find_package(${library}), target ${library}::${library})."
    DEPENDS ${dev_depends})
endforeach()

# The program: QML modules are loaded at run time, so no linked library names
# them. It names both runtime libraries: it links VoskBridge, which links
# VoskLink, and does not start without either.
set(_program_depends qml-module-qtquick2 qml-module-qtquick-window2 qml-module-qtquick-layouts
  qml-module-qtquick-templates2 qml-module-qt-labs-platform qml-module-qt3d qml-module-qtquick-scene3d
  qt3d-defaultgeometryloader-plugin)
foreach(library IN LISTS _libraries)
  list(APPEND _program_depends "${_${library}_runtime} (>= ${_version})")
endforeach()
quarnel_debian_package(Quarnel quarnel sound
  "desktop companion for Tessaly headsets\nQuarnel shows and changes the settings, status and firmware of Tessaly\nZephyra, Lumora and Orvix headsets."
  DEPENDS ${_program_depends}
  CONTROL_EXTRA "${PROJECT_SOURCE_DIR}/packaging/deb/postinst;${PROJECT_SOURCE_DIR}/packaging/deb/postrm")
install(FILES "${_manual}" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Quarnel)

# CPack gives a package that holds a shared library maintainer scripts that
# call ldconfig, which the runtime packages' trigger does instead.
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/QuarnelDropLdconfigScripts.cmake")

include(CPack)
