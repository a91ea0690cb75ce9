# Run by CPack after the Debian packages are made (CPACK_POST_BUILD_SCRIPTS): mends what the
# DEB generator of CMake 3.25 gets wrong, so that lintian finds nothing to object to.
#  - A -dbgsym package lists its files in md5sums by their paths in the staging folder, not in
#    the package, and has no copyright: its md5sums are made again, and its doc folder becomes
#    a link to its package's, as debhelper does it.
#  - The suite's private libraries (/usr/lib/vornex) are not in the loader's search path, but
#    CPack adds a postinst calling ldconfig for any library below /usr/lib: it is taken out.
# (run before CPack moves them to their folder)
set(vx_packages ${CPACK_PACKAGE_FILES})
foreach(vx_package IN LISTS vx_packages)
  set(vx_dir "${CPACK_TOPLEVEL_DIRECTORY}/repair")
  file(REMOVE_RECURSE "${vx_dir}")
  execute_process(COMMAND dpkg-deb -R "${vx_package}" "${vx_dir}" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND dpkg-deb -f "${vx_package}" Package
                  OUTPUT_VARIABLE vx_name OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(vx_changed FALSE)
  if(vx_name MATCHES "^(.*)-dbgsym$")
    set(vx_doc "${vx_dir}/usr/share/doc")
    file(MAKE_DIRECTORY "${vx_doc}")
    file(CREATE_LINK "${CMAKE_MATCH_1}" "${vx_doc}/${vx_name}" SYMBOLIC)
    execute_process(COMMAND sh -c "find usr -type f | LC_ALL=C sort | xargs md5sum >DEBIAN/md5sums"
                    WORKING_DIRECTORY "${vx_dir}" COMMAND_ERROR_IS_FATAL ANY)
    set(vx_changed TRUE)
  endif()
  if(EXISTS "${vx_dir}/DEBIAN/postinst")
    file(READ "${vx_dir}/DEBIAN/postinst" vx_script)
    string(REGEX REPLACE "[ \t\n]+" " " vx_script "${vx_script}")
    if(vx_script STREQUAL "#!/bin/sh set -e if [ \"$1\" = \"configure\" ]; then ldconfig fi ")
      file(REMOVE "${vx_dir}/DEBIAN/postinst")
      set(vx_changed TRUE)
    endif()
  endif()
  if(vx_changed)
    execute_process(COMMAND dpkg-deb --root-owner-group -Zxz -b "${vx_dir}" "${vx_package}"
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(REMOVE_RECURSE "${vx_dir}")
endforeach()
