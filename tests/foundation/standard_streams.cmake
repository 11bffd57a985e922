# The program the standard streams tests run: linked with the shared library
# and without <iostream>, so that only the library sets the streams up.
add_executable(standard_streams_probe ${CMAKE_CURRENT_LIST_DIR}/standard_streams_probe.cpp)
target_link_libraries(standard_streams_probe PRIVATE tamblo)
add_dependencies(standard_streams_test standard_streams_probe)
