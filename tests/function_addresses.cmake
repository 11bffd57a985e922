add_test(NAME function_addresses_left_to_the_loader
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/check_function_addresses.sh $<TARGET_FILE:tamblo>
          ${PROJECT_SOURCE_DIR}/cmake/addressed-functions.list)
set_tests_properties(function_addresses_left_to_the_loader PROPERTIES LABELS unit)
