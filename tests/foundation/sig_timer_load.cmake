# The program the loading tests of SigTimer run: linked with the shared
# library, as an application is, so that each run starts from a fresh load.
add_executable(sig_timer_load_probe ${CMAKE_CURRENT_LIST_DIR}/sig_timer_load_probe.cpp)
target_link_libraries(sig_timer_load_probe PRIVATE tamblo)
add_dependencies(sig_timer_load_test sig_timer_load_probe)
