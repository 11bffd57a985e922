# The programs' man pages and bash completion (made and installed beside them).
if(TAMBLO_PROGRAMS AND TAMBLO_HELP2MAN)
  add_test(NAME programs_man_pages_and_completion
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/check-man-and-completion.sh ${PROJECT_BINARY_DIR}
            ${PROJECT_SOURCE_DIR})
  set_tests_properties(programs_man_pages_and_completion PROPERTIES LABELS unit TIMEOUT 120)
endif()
