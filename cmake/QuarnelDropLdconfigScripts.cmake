# Run by cpack once the packages are built: takes the maintainer scripts out
# of the runtime library packages (CPACK_QUARNEL_RUNTIME_PACKAGES). CPack
# writes them only to call ldconfig; Debian runs it through the
# `activate-noawait ldconfig` trigger these packages carry.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(file_name "${deb}" NAME)
  string(REGEX REPLACE "_.*" "" package "${file_name}")
  if(NOT package IN_LIST CPACK_QUARNEL_RUNTIME_PACKAGES)
    continue()
  endif()
  set(tree "${CPACK_TOPLEVEL_DIRECTORY}/without-scripts/${package}")
  file(REMOVE_RECURSE "${tree}")
  file(MAKE_DIRECTORY "${tree}")
  execute_process(COMMAND dpkg-deb --raw-extract "${deb}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE "${tree}/DEBIAN/postinst" "${tree}/DEBIAN/postrm")
  execute_process(COMMAND dpkg-deb --root-owner-group --build "${tree}" "${deb}"
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
