# The baton example on a virtual sequencer, where its simulated instrument
# stands in for the baton: whacks and positions must reach the display.
if(TARGET baton_monitor)
  add_test(NAME baton_monitor_example COMMAND baton_monitor 3)
  set_tests_properties(baton_monitor_example PROPERTIES
    ENVIRONMENT TAMBLO_SEQUENCER=virtual
    PASS_REGULAR_EXPRESSION "whack of stick 2 at [0-9]+ ms.*positions [1-9][0-9]*, whacks [1-9]"
    LABELS unit TIMEOUT 120)
endif()
