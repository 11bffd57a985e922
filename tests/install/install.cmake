# Installation into a temporary prefix, and outside programs built against it.
if(TAMBLO_PROGRAMS AND NOT TAMBLO_SANITIZE)
  add_test(NAME install_and_use
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/check-install.sh ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
  set_tests_properties(install_and_use PROPERTIES LABELS unit TIMEOUT 300)
endif()

# The runtime paths of what the build tree holds: no empty or relative element,
# so that no start of a program searches the current folder for libraries.
add_test(NAME build_tree_runtime_paths
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/check-runpaths.sh ${PROJECT_BINARY_DIR})
set_tests_properties(build_tree_runtime_paths PROPERTIES LABELS unit TIMEOUT 120)
