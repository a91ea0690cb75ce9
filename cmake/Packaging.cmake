# What a package of the suite carries beyond the programs (manual pages, PNG icons, AppStream
# metadata, D-Bus activation, the autostart entry, copyright and changelog), the caches of a
# live install, and the Debian packages themselves (cpack -G DEB in the build folder).
# Included last, once every program and install rule is known.
set(VX_DEBIAN_DIR ${PROJECT_SOURCE_DIR}/data/debian)
set(VX_GEN_DIR ${CMAKE_BINARY_DIR}/packaging)
set(VX_VERSION ${PROJECT_VERSION}.0)
find_package(Python3 COMPONENTS Interpreter QUIET)

# Paths for all users, decided when installing, so that `cmake --install --prefix` and the
# package's /usr get them right: /usr gets /etc (as GNUInstallDirs puts it), any other prefix
# its own etc.
set(VX_INSTALL_PATHS [[
  if(IS_ABSOLUTE "@CMAKE_INSTALL_SYSCONFDIR@")
    set(vx_sysconfdir "@CMAKE_INSTALL_SYSCONFDIR@")
  elseif(CMAKE_INSTALL_PREFIX STREQUAL "/usr" AND "@CMAKE_INSTALL_SYSCONFDIR@" STREQUAL "etc")
    set(vx_sysconfdir "/etc")
  else()
    set(vx_sysconfdir "${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_SYSCONFDIR@")
  endif()
  if(IS_ABSOLUTE "@CMAKE_INSTALL_BINDIR@")
    set(VX_FULL_BINDIR "@CMAKE_INSTALL_BINDIR@")
  else()
    set(VX_FULL_BINDIR "${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_BINDIR@")
  endif()
]])
string(CONFIGURE "${VX_INSTALL_PATHS}" VX_INSTALL_PATHS @ONLY)

# Vornex Sentry starts at every user's log-in: its entry in the autostart folder for all users,
# a conffile of the package.
install(CODE "${VX_INSTALL_PATHS}
  file(INSTALL DESTINATION \"\${vx_sysconfdir}/xdg/autostart\" TYPE FILE
       FILES \"${PROJECT_SOURCE_DIR}/data/autostart/vornex-sentry.desktop\")")

# D-Bus activation: calling one of these names on the session bus starts its program.
file(GLOB VX_DBUS_SERVICES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/data/dbus/*.service.in)
# Their Exec paths follow the install prefix, so they are written when installing (in a folder
# of the installing user's, the build tree may not be theirs).
foreach(template IN LISTS VX_DBUS_SERVICES)
  get_filename_component(name ${template} NAME_WLE)
  install(CODE "${VX_INSTALL_PATHS}
  string(RANDOM LENGTH 12 vx_random)
  set(vx_temp \"/tmp/vornex-install-\${vx_random}\")
  configure_file(\"${template}\" \"\${vx_temp}/${name}\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/dbus-1/services\"
       TYPE FILE FILES \"\${vx_temp}/${name}\")
  file(REMOVE_RECURSE \"\${vx_temp}\")")
endforeach()

# AppStream metadata of the desktop programs.
file(GLOB VX_METAINFO CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/data/metainfo/*.metainfo.xml)
install(FILES ${VX_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# 48x48 PNG icons beside the SVGs, for menus and software centres that want a bitmap.
find_program(VX_RSVG_CONVERT rsvg-convert)
if(VX_RSVG_CONVERT)
  file(GLOB VX_SVG_ICONS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/data/icons/*.svg)
  set(VX_PNG_ICONS)
  foreach(svg IN LISTS VX_SVG_ICONS)
    get_filename_component(name ${svg} NAME_WE)
    set(png ${VX_GEN_DIR}/icons/${name}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${VX_GEN_DIR}/icons
      COMMAND ${VX_RSVG_CONVERT} -w 48 -h 48 -o ${png} ${svg}
      DEPENDS ${svg} COMMENT "Rendering ${name}.png" VERBATIM)
    list(APPEND VX_PNG_ICONS ${png})
    if(name MATCHES "^application-")
      install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/mimetypes)
    else()
      install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps)
    endif()
  endforeach()
  add_custom_target(vornex-png-icons ALL DEPENDS ${VX_PNG_ICONS})
else()
  message(WARNING "rsvg-convert not found (librsvg2-bin): no PNG icons are installed")
endif()

# Manual pages, made from each program's --help at build time (docs/man/make_manpage.py).
get_property(VX_PROGRAM_TARGETS GLOBAL PROPERTY VX_PROGRAMS)
set(VX_MAN_PAGES)
if(Python3_FOUND)
  foreach(target IN LISTS VX_PROGRAM_TARGETS)
    get_target_property(program ${target} OUTPUT_NAME)
    if(NOT program)
      set(program ${target})
    endif()
    set(page ${VX_GEN_DIR}/man/${program}.1)
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${VX_GEN_DIR}/man
      COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/docs/man/make_manpage.py
              ${VX_BUILD_BINDIR} ${program} ${VX_VERSION}
              ${PROJECT_SOURCE_DIR}/docs/man/commands.txt ${page}
      COMMAND gzip -9nf ${page}
      DEPENDS ${target} ${PROJECT_SOURCE_DIR}/docs/man/make_manpage.py
              ${PROJECT_SOURCE_DIR}/docs/man/commands.txt
      COMMENT "Writing the manual page of ${program}" VERBATIM)
    list(APPEND VX_MAN_PAGES ${page}.gz)
  endforeach()
  add_custom_target(vornex-man-pages ALL DEPENDS ${VX_MAN_PAGES})
  install(FILES ${VX_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(WARNING "python3 not found: no manual pages are written")
endif()

# Copyright and changelog of each package, the changelog compressed as Debian wants it.
add_custom_command(OUTPUT ${VX_GEN_DIR}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VX_GEN_DIR}
  COMMAND sh -c "gzip -9n <\"$0\" >\"$1\"" ${VX_DEBIAN_DIR}/changelog ${VX_GEN_DIR}/changelog.gz
  DEPENDS ${VX_DEBIAN_DIR}/changelog VERBATIM)
add_custom_target(vornex-changelog ALL DEPENDS ${VX_GEN_DIR}/changelog.gz)
install(FILES ${VX_DEBIAN_DIR}/copyright ${VX_GEN_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vornex)
if(TARGET vornex-nautilus)
  install(FILES ${VX_DEBIAN_DIR}/copyright ${VX_GEN_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vornex-nautilus COMPONENT nautilus)
endif()

# A live install (not into DESTDIR, which a package build or a staging uses) refreshes the
# caches that the package's triggers would: archives get their type, entries their menus,
# icons their theme cache. Without the tools nothing happens; a failure is only reported.
set(VX_REFRESH_CACHES [[
  if("$ENV{DESTDIR}" STREQUAL "")
    set(vx_share "${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_DATADIR@")
    foreach(vx_step "update-mime-database;${vx_share}/mime"
                    "update-desktop-database;-q;${vx_share}/applications"
                    "gtk-update-icon-cache;-q;-t;-f;${vx_share}/icons/hicolor")
      list(GET vx_step 0 vx_tool)
      find_program(vx_found_${vx_tool} ${vx_tool})
      if(vx_found_${vx_tool})
        list(REMOVE_AT vx_step 0)
        message(STATUS "Refreshing: ${vx_tool} ${vx_step}")
        execute_process(COMMAND ${vx_found_${vx_tool}} ${vx_step} RESULT_VARIABLE vx_rc)
        if(NOT vx_rc EQUAL 0)
          message(WARNING "${vx_tool} ${vx_step} failed: ${vx_rc}")
        endif()
      endif()
    endforeach()
  endif()
]])
string(CONFIGURE "${VX_REFRESH_CACHES}" VX_REFRESH_CACHES @ONLY)
install(CODE "${VX_REFRESH_CACHES}")

# The Debian packages: vornex (everything but the Nautilus module), vornex-nautilus, and the
# -dbgsym package of each with the debug information the binaries lose.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vornex)
set(CPACK_PACKAGE_VERSION ${VX_VERSION})
set(CPACK_PACKAGE_VENDOR VornexSoft)
set(CPACK_PACKAGE_CONTACT "Vornex developers <developers@vornexsoft.com>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL vornex)
if(TARGET vornex-nautilus)
  list(APPEND CPACK_COMPONENTS_ALL nautilus)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.vornexsoft.com/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_STRIP_FILES OFF)  # the -dbgsym packages take the debug information
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_VORNEX_PACKAGE_NAME vornex)
set(CPACK_DEBIAN_VORNEX_FILE_NAME DEB-DEFAULT)
set(CPACK_COMPONENT_VORNEX_DESCRIPTION
    "security suite: encrypted archives, armoured text, secure deletion
Vornex encrypts files and folders into passphrase-protected archives
(.vxa), decrypts them, and overwrites files before removing them, from
the command line (vornex) and from desktop programs that the file
managers' menus reach. Vornex Text edits RTF documents and replaces their
text with armoured encrypted blocks that survive mail; Vornex Wipe
overwrites the free space of volumes, the slack of files and free memory;
Vornex Sentry runs these checks at their time and when the user logs out.")
# Found by nobody's linker: the Qt platform plugins draw the windows and Qt SVG loads the icons.
# The rest comes from dpkg-shlibdeps.
set(CPACK_DEBIAN_VORNEX_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6")
set(CPACK_DEBIAN_VORNEX_PACKAGE_RECOMMENDS "xdg-utils")  # Help opens in the web browser
set(CPACK_DEBIAN_VORNEX_PACKAGE_CONTROL_EXTRA
    ${VX_DEBIAN_DIR}/conffiles ${VX_DEBIAN_DIR}/postrm)

set(CPACK_DEBIAN_NAUTILUS_PACKAGE_NAME vornex-nautilus)
set(CPACK_DEBIAN_NAUTILUS_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_NAUTILUS_PACKAGE_SECTION gnome)
set(CPACK_COMPONENT_NAUTILUS_DESCRIPTION
    "Nautilus menu entries for the Vornex security suite
This module adds Encrypt, Decrypt and Secure Delete to the context menu of
the Nautilus file manager; they start the Vornex desktop programs with
the selected files.")
set(CPACK_DEBIAN_NAUTILUS_PACKAGE_DEPENDS "nautilus, vornex (= ${VX_VERSION})")
# The module finds the suite's own libraries through its RUNPATH: they are vornex's.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/framework
    ${CMAKE_BINARY_DIR}/engine)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianRepair.cmake)
include(CPack)
