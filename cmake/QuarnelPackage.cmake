# `cpack -G DEB` in a build directory: one package with the program, the two
# libraries and their development files. Dependencies come from the linked
# shared libraries.
set(CPACK_PACKAGE_NAME "quarnel")
set(CPACK_PACKAGE_VENDOR "Tessaly")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop companion for Tessaly headsets")
set(CPACK_PACKAGE_DESCRIPTION "Quarnel shows and changes the settings, status and firmware of\nTessaly Zephyra, Lumora and Orvix headsets, with the VoskLink and\nVoskBridge accessory-link libraries.")
set(CPACK_PACKAGE_CONTACT "Quarnel developers <quarnel@tessaly.invalid>")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# QML modules are loaded at run time, so no linked library names them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qml-module-qtquick2, qml-module-qtquick-window2, qml-module-qtquick-layouts, qml-module-qtquick-templates2, qml-module-qt-labs-platform, qml-module-qt3d, qml-module-qtquick-scene3d, qt3d-defaultgeometryloader-plugin")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  "${PROJECT_SOURCE_DIR}/packaging/deb/postinst;${PROJECT_SOURCE_DIR}/packaging/deb/postrm;${PROJECT_SOURCE_DIR}/packaging/deb/triggers")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Installs `source` compressed the way Debian wants it (no time stamp) as
# `name` in `destination`.
function(quarnel_install_gzipped source name destination)
  set(output "${CMAKE_BINARY_DIR}/packaging/${name}")
  add_custom_command(OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/packaging"
    COMMAND gzip -n -9 -c "${source}" > "${output}"
    DEPENDS "${source}" VERBATIM)
  string(MAKE_C_IDENTIFIER "quarnel_${name}" target)
  add_custom_target(${target} ALL DEPENDS "${output}")
  install(FILES "${output}" DESTINATION ${destination} COMPONENT Quarnel)
endfunction()

# Debian wants a copyright file and a compressed changelog in the package's
# documentation folder.
set(_doc_dir "${CMAKE_INSTALL_DATADIR}/doc/quarnel")
install(FILES "${PROJECT_SOURCE_DIR}/packaging/deb/copyright" DESTINATION ${_doc_dir} COMPONENT Quarnel)
quarnel_install_gzipped("${PROJECT_SOURCE_DIR}/packaging/deb/changelog" changelog.gz ${_doc_dir})
quarnel_install_gzipped("${PROJECT_SOURCE_DIR}/packaging/desktop/Quarnel.1" Quarnel.1.gz ${CMAKE_INSTALL_MANDIR}/man1)

include(CPack)
