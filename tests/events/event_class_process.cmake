# The program the fresh-process tests of application event classes run:
# linked with the shared library, as an application is.
add_executable(event_class_probe ${CMAKE_CURRENT_LIST_DIR}/event_class_probe.cpp)
target_link_libraries(event_class_probe PRIVATE tamblo)
add_dependencies(event_class_process_test event_class_probe)
