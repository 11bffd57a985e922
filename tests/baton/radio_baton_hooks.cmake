# The baton's default hooks compare equal to RadioBatonEmptyBehavior in a
# program linked with the shared library, built position-independent and
# at a fixed address.
foreach(kind pie no_pie)
  add_executable(radio_baton_hooks_${kind} ${CMAKE_CURRENT_LIST_DIR}/radio_baton_hooks_probe.cpp)
  target_link_libraries(radio_baton_hooks_${kind} PRIVATE tamblo)
  add_test(NAME radio_baton_hooks_equal_${kind} COMMAND radio_baton_hooks_${kind})
  set_tests_properties(radio_baton_hooks_equal_${kind} PROPERTIES
    LABELS unit TIMEOUT 60)
endforeach()
set_target_properties(radio_baton_hooks_pie PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_compile_options(radio_baton_hooks_pie PRIVATE -fPIE)
target_link_options(radio_baton_hooks_pie PRIVATE -pie)
set_target_properties(radio_baton_hooks_no_pie PROPERTIES POSITION_INDEPENDENT_CODE OFF)
target_compile_options(radio_baton_hooks_no_pie PRIVATE -fno-pie)
target_link_options(radio_baton_hooks_no_pie PRIVATE -no-pie)
