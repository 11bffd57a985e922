# The layering of src/: every include runs down the layers (tools/check-layers),
# and the check does fail, with its message, on an include that crosses them.
add_test(NAME layers COMMAND ${PROJECT_SOURCE_DIR}/tools/check-layers ${PROJECT_SOURCE_DIR})
add_test(NAME layers_refuse_a_crossing
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/check_layers_refuses.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(layers layers_refuse_a_crossing PROPERTIES LABELS unit)
