# The worked examples of docs/ are compiled and run against the library.
if(NOT TAMBLO_SANITIZE)
  add_test(NAME docs_examples
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/check-docs.sh $<TARGET_FILE_DIR:tamblo> ${PROJECT_SOURCE_DIR})
  set_tests_properties(docs_examples PROPERTIES LABELS unit TIMEOUT 600)
endif()
