# Where everything goes: the same layout in the build tree (build/bin, build/share/vornex) as in
# an install prefix (bin, share/vornex), so the programs find each other next to their own
# executable and their data one folder up, whether installed or not.
include(GNUInstallDirs)
# Everything belongs to the suite's package unless its rule names another component
# (the Nautilus module: cmake/Packaging.cmake).
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME vornex)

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
  # Each installed program gets its manual page from its --help (cmake/Packaging.cmake).
  set_property(GLOBAL APPEND PROPERTY VX_PROGRAMS ${target})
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

# The context menus of Dolphin (service menus) and Thunar ("Send To" entries); the Nautilus
# module installs itself from apps/nautilus-extension.
install(DIRECTORY data/filemanagers/dolphin/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kio/servicemenus
        FILES_MATCHING PATTERN "*.desktop")
install(DIRECTORY data/filemanagers/thunar/ DESTINATION ${CMAKE_INSTALL_DATADIR}/Thunar/sendto
        FILES_MATCHING PATTERN "*.desktop")

