# What `cmake --install` and the Debian package put in place: the program, its desktop entry and its icon.
include(GNUInstallDirs)

install(TARGETS quenvale RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/share/icons/com.vesk.quenvale.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The entry names the installed program by its full path, so it starts from a prefix that is not on the
# session's PATH (~/.local/bin is not always). The prefix is the one given at install time (--prefix).
install(CODE "
  set(QUENVALE_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(QUENVALE_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  set(QUENVALE_ENTRY_TEMPLATE \"${PROJECT_SOURCE_DIR}/share/applications/com.vesk.quenvale.desktop.in\")
  set(QUENVALE_ENTRY_STAGED \"${PROJECT_BINARY_DIR}/install/com.vesk.quenvale.desktop\")
")
install(CODE [[
  if(IS_ABSOLUTE "${QUENVALE_BINDIR}")
    set(QUENVALE_EXEC "${QUENVALE_BINDIR}/quenvale")
  else()
    set(QUENVALE_EXEC "${CMAKE_INSTALL_PREFIX}/${QUENVALE_BINDIR}/quenvale")
  endif()
  set(QUENVALE_TRY_EXEC "${QUENVALE_EXEC}")
  # Exec is read as a string value first, then as a command line: quote a path with reserved characters,
  # then double every backslash; a lone percent would start a field code.
  if(QUENVALE_EXEC MATCHES "[ \t\"'\\><~|&;$*?#()`]")
    string(REPLACE "\\" "\\\\" QUENVALE_EXEC "${QUENVALE_EXEC}")
    foreach(special "\"" "`" "$")
      string(REPLACE "${special}" "\\${special}" QUENVALE_EXEC "${QUENVALE_EXEC}")
    endforeach()
    set(QUENVALE_EXEC "\"${QUENVALE_EXEC}\"")
  endif()
  string(REPLACE "\\" "\\\\" QUENVALE_EXEC "${QUENVALE_EXEC}")
  string(REPLACE "%" "%%" QUENVALE_EXEC "${QUENVALE_EXEC}")
  string(REPLACE "\\" "\\\\" QUENVALE_TRY_EXEC "${QUENVALE_TRY_EXEC}")
  configure_file("${QUENVALE_ENTRY_TEMPLATE}" "${QUENVALE_ENTRY_STAGED}" @ONLY)
  file(INSTALL "${QUENVALE_ENTRY_STAGED}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${QUENVALE_DATADIR}/applications")
]])

# scripts/package.sh: a Debian package whose dependencies dpkg-shlibdeps reads from the program.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quenvale)
set(CPACK_PACKAGE_VENDOR "Vesk")
set(CPACK_PACKAGE_CONTACT "Quenvale developers <quenvale@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Zone-based window manager for the system tray")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QUENVALE_BUILD_NUMBER})
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own dialogs in French: its translations are data, which dpkg-shlibdeps does not see.
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-translations-l10n)
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Snaps other applications' windows into zones on an X11 desktop with an EWMH\n"
       "window manager: drag with modifier keys over an overlay, keyboard and mouse\n"
       "shortcuts, automatic tiling, window rules, snap assist, workspaces, and a\n"
       "Unix-socket JSON automation interface.")
set(CPACK_STRIP_FILES ON)
include(CPack)
