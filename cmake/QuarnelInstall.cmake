# Installed layout: the program, the two link libraries for other CMake
# projects (find_package), and what the program looks up at run time.
# Install components: `Quarnel` (the program and its files), `<library>`
# (the shared library with its soname link) and `<library>Dev` (headers, the
# unversioned link and the CMake package files), one Debian package each.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# A system prefix finds the libraries on the default path; anywhere else the
# program finds them beside itself.
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(CMAKE_INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
endif()

set(QUARNEL_INSTALL_DATADIR "${CMAKE_INSTALL_DATADIR}/quarnel")

# quarnel_install_library(<target> VERSION <v> HEADERS <h>... [PLATFORM_HEADERS <h>...]
#                         [DEPENDENCIES <package>...])
# DEPENDENCIES are the packages the installed CMake config finds; those that
# are libraries of this project are also what the Debian packages depend on.
function(quarnel_install_library target)
  cmake_parse_arguments(ARG "" "VERSION" "HEADERS;PLATFORM_HEADERS;DEPENDENCIES" ${ARGN})
  set(include_dir "${CMAKE_INSTALL_INCLUDEDIR}/${target}")
  set(config_dir "${CMAKE_INSTALL_LIBDIR}/cmake/${target}")
  set(dev ${target}Dev)
  install(TARGETS ${target} EXPORT ${target}Targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${target} NAMELINK_COMPONENT ${dev}
    INCLUDES DESTINATION ${include_dir})
  install(FILES ${ARG_HEADERS} DESTINATION ${include_dir} COMPONENT ${dev})
  if(ARG_PLATFORM_HEADERS)
    install(FILES ${ARG_PLATFORM_HEADERS} DESTINATION ${include_dir}/platform COMPONENT ${dev})
  endif()
  install(EXPORT ${target}Targets NAMESPACE ${target}:: DESTINATION ${config_dir} COMPONENT ${dev})
  set_property(TARGET ${target} PROPERTY QUARNEL_CONFIG_DEPENDENCIES ${ARG_DEPENDENCIES})

  set(QUARNEL_PACKAGE ${target})
  set(QUARNEL_PACKAGE_DEPENDENCIES ${ARG_DEPENDENCIES})
  configure_package_config_file("${PROJECT_SOURCE_DIR}/packaging/cmake/Config.cmake.in"
    "${CMAKE_CURRENT_BINARY_DIR}/${target}Config.cmake" INSTALL_DESTINATION ${config_dir})
  write_basic_package_version_file("${CMAKE_CURRENT_BINARY_DIR}/${target}ConfigVersion.cmake"
    VERSION ${ARG_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES "${CMAKE_CURRENT_BINARY_DIR}/${target}Config.cmake"
    "${CMAKE_CURRENT_BINARY_DIR}/${target}ConfigVersion.cmake"
    DESTINATION ${config_dir} COMPONENT ${dev})
endfunction()
