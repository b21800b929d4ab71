# Every desktop test carries "desktop" and its scenario's own label, so one scenario runs alone:
#   ctest --test-dir build -L desktop-drag
# A test's scenario is named by its suite; the ones that also run on metacity carry "desktop-metacity",
# those on mutter "desktop-mutter":
#   ctest --test-dir build -L desktop-metacity
set(quenvale_desktop_scenarios
  "KeyboardScenario|desktop-keyboard"
  "HeldKeys|desktop-keyboard"
  "DragScenario|desktop-drag"
  "RevealDrag|desktop-drag"
  "RoleDrag|desktop-drag"
  "EscapeDrag|desktop-drag"
  "ModifiersBeforePress|desktop-drag"
  "GridEditorScenario|desktop-grid-editor"
  "PresetPickerScenario|desktop-preset-picker"
  "TrayScenario|desktop-tray"
  "TrayIcon|desktop-tray"
  "TilingScenario|desktop-tiling"
  "MonitorScenario|desktop-monitors"
  "UnpluggedMonitor|desktop-monitors"
  "RepeatedUnplugs|desktop-monitors"
  "TerminalsThroughAnUnplug|desktop-monitors"
  "SnapAssistScenario|desktop-snap-assist"
  "AutomationScenario|desktop-automation"
  "HostileClientScenario|desktop-hostile-clients"
  "StoppedServerScenario|desktop-stopped-server"
  "SettingsScenario|desktop-settings"
  "UsersDay|desktop-users-day")

foreach(quenvale_desktop_test IN LISTS quenvale_desktop_tests_TESTS)
  set(quenvale_desktop_labels desktop)
  foreach(quenvale_desktop_entry IN LISTS quenvale_desktop_scenarios)
    string(REPLACE "|" ";" quenvale_desktop_parts "${quenvale_desktop_entry}")
    list(GET quenvale_desktop_parts 0 quenvale_desktop_suite)
    list(GET quenvale_desktop_parts 1 quenvale_desktop_label)
    if(quenvale_desktop_test MATCHES "^([A-Za-z]+/)?${quenvale_desktop_suite}\\.")
      list(APPEND quenvale_desktop_labels ${quenvale_desktop_label})
    endif()
  endforeach()
  if(quenvale_desktop_test MATCHES "^Metacity/")
    list(APPEND quenvale_desktop_labels desktop-metacity)
  endif()
  if(quenvale_desktop_test MATCHES "^Mutter/")
    list(APPEND quenvale_desktop_labels desktop-mutter)
  endif()
  set_tests_properties("${quenvale_desktop_test}" PROPERTIES LABELS "${quenvale_desktop_labels}")
  # A user's day is a few hundred actions long.
  if(quenvale_desktop_test MATCHES "^UsersDay\\.")
    set_tests_properties("${quenvale_desktop_test}" PROPERTIES TIMEOUT 900)
  endif()
endforeach()
