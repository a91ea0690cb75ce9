# Where everything goes: the same layout in the build tree (build/bin, build/share/vornex) as in
# an install prefix (bin, share/vornex), so the programs find each other next to their own
# executable and their data one folder up, whether installed or not.
include(GNUInstallDirs)

set(VX_LIBDIR ${CMAKE_INSTALL_LIBDIR}/vornex)       # the suite's own libraries, not for others
set(VX_DATADIR ${CMAKE_INSTALL_DATADIR}/vornex)     # help pages and other data of the programs
set(VX_BUILD_BINDIR ${CMAKE_BINARY_DIR}/bin)

# A program of the suite: built into build/bin, installed into bin, finding its libraries in
# the suite's private folder.
function(vx_program target)
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${VX_BUILD_BINDIR}
    INSTALL_RPATH "$ORIGIN/../${VX_LIBDIR}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# A shared library of the suite.
function(vx_library target)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${target} LIBRARY DESTINATION ${VX_LIBDIR} NAMELINK_SKIP)
endfunction()

# Data: a copy in the build tree at every build, and the install rules.
add_custom_target(vornex-data ALL
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/data/help
          ${CMAKE_BINARY_DIR}/${VX_DATADIR}/help
  COMMENT "Copying the help pages into the build tree" VERBATIM)
install(DIRECTORY data/help/ DESTINATION ${VX_DATADIR}/help)
install(FILES data/mime/vornex.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
# The suite's icon and the desktop programs' own.
file(GLOB VX_APP_ICONS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/data/icons/vornex*.svg)
install(FILES ${VX_APP_ICONS} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES data/icons/application-x-vornex-archive.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/mimetypes)
file(GLOB VX_DESKTOP_ENTRIES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/data/applications/*.desktop)
if(VX_DESKTOP_ENTRIES)
  install(FILES ${VX_DESKTOP_ENTRIES} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endif()
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vornex)

# A Debian package of the whole suite: cpack -G DEB in the build folder. The file triggers of
# shared-mime-info and hicolor-icon-theme take care of the caches, so it has no scripts of its
# own.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vornex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION}.0)
set(CPACK_PACKAGE_CONTACT "Vornex developers <developers@vornexsoft.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "security suite: encrypted archives, armoured text, secure deletion, automatic checks")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The desktop programs draw with Qt Widgets on X11 or Wayland (the platform plugins) and load
# their SVG icons through Qt SVG.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6core6 (>= 6.4), libqt6dbus6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), \
libqt6svg6 (>= 6.4), qt6-qpa-plugins (>= 6.4), zlib1g, libqt6printsupport6 (>= 6.4), libcurl4")
# Archive pieces are packed with libdeflate where the engine is built with it (the same search as
# engine/CMakeLists.txt, which comes later).
if(NOT DEFINED VORNEX_LIBDEFLATE OR VORNEX_LIBDEFLATE)
  find_path(VX_LIBDEFLATE_INCLUDE_DIR libdeflate.h)
  find_library(VX_LIBDEFLATE_LIBRARY deflate)
endif()
if((NOT DEFINED VORNEX_LIBDEFLATE OR VORNEX_LIBDEFLATE) AND VX_LIBDEFLATE_INCLUDE_DIR
   AND VX_LIBDEFLATE_LIBRARY)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libdeflate0")
endif()
set(CPACK_STRIP_FILES ON)
string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libsqlite3-0")  # history clearing
include(CPack)

# The context menus of Dolphin (service menus) and Thunar ("Send To" entries); the Nautilus
# module installs itself from apps/nautilus-extension.
install(DIRECTORY data/filemanagers/dolphin/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kio/servicemenus
        FILES_MATCHING PATTERN "*.desktop")
install(DIRECTORY data/filemanagers/thunar/ DESTINATION ${CMAKE_INSTALL_DATADIR}/Thunar/sendto
        FILES_MATCHING PATTERN "*.desktop")

# Vornex Sentry starts at every user's log-in: its entry in the autostart folder for all users
# (/etc/xdg/autostart, where desktops look for autostart entries by default).
install(FILES data/autostart/vornex-sentry.desktop DESTINATION /etc/xdg/autostart)
