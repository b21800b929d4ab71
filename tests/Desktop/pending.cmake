# Desktop scenarios that wait for work on another branch, each with the branch and what it lacks today.
# ctest shows them as "Not Run (Disabled)" and runs them when QUENVALE_DESKTOP_PENDING is set
# (QUENVALE_DESKTOP_PENDING=1 ctest --test-dir build -L desktop). Remove an entry once its branch is
# merged and the scenario passes.
set(quenvale_desktop_pending
)

foreach(quenvale_pending_entry IN LISTS quenvale_desktop_pending)
  string(REPLACE "|" ";" quenvale_pending_parts "${quenvale_pending_entry}")
  list(GET quenvale_pending_parts 0 quenvale_pending_test)
  set_tests_properties("${quenvale_pending_test}" PROPERTIES LABELS "desktop;desktop-pending")
  if(NOT DEFINED ENV{QUENVALE_DESKTOP_PENDING})
    set_tests_properties("${quenvale_pending_test}" PROPERTIES DISABLED TRUE)
  endif()
endforeach()
