add_test(NAME exported_symbols
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/check_exports.sh $<TARGET_FILE:tamblo>
          ${CMAKE_CURRENT_SOURCE_DIR}/exported-names.txt)
set_tests_properties(exported_symbols PROPERTIES LABELS unit)
