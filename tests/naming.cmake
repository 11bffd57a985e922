# The naming table's check (tools/check-tidy: clang-tidy's naming options and
# tools/flag-names.query) finds a planted slip of each kind, and only those.
add_test(NAME naming_check_finds_a_slip
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/check_naming_refuses.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(naming_check_finds_a_slip PROPERTIES LABELS unit)
