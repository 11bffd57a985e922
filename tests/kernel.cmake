# Tests on a real Linux kernel: tests/vm/run-in-vm boots Debian's kernel with
# the OSS sequencer emulation and virtual MIDI ports in qemu and runs one
# program inside. They run in the normal build only: the sanitizer runtimes
# add nothing to what happens in the guest and would only slow the emulation
# down (all but the ALSA device's, below). A machine that cannot run qemu reports these tests as skipped (77).
# Every test that boots a guest takes the lock tamblo_vm, so that two guests
# never boot at once on a small machine.
set(TAMBLO_VM_DIR ${CMAKE_CURRENT_SOURCE_DIR}/vm)
if(NOT TAMBLO_SANITIZE)

  # The harness itself, with a small probe program.
  add_executable(vm_probe vm/vm_probe.cpp)
  add_test(NAME vm_harness COMMAND ${TAMBLO_VM_DIR}/selftest $<TARGET_FILE:vm_probe>)
  # A cold first run downloads about 230 MB and builds a kernel module; the
  # harness bounds that part itself (TAMBLO_VM_PREPARE_TIMEOUT, 1200 s).
  set_tests_properties(vm_harness PROPERTIES
    SKIP_RETURN_CODE 77 TIMEOUT 2400 LABELS kernel RESOURCE_LOCK tamblo_vm)
endif()

# The sequencer layer and the MIDI output port on the kernel's OSS sequencer:
# six ports, so that the ports of a second virmidi card are covered too.
if(NOT TAMBLO_SANITIZE)
  add_executable(oss_kernel_test kernel/oss_kernel_test.cpp kernel/RawMidiPort.cpp)
  target_link_libraries(oss_kernel_test PRIVATE tamblo GTest::gtest)
  target_include_directories(oss_kernel_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
  add_test(NAME kernel_oss_sequencer
    COMMAND ${TAMBLO_VM_DIR}/ctest-run $<TARGET_FILE:oss_kernel_test> --ports=6 --gtest_color=no)
  set_tests_properties(kernel_oss_sequencer PROPERTIES
    ENVIRONMENT TAMBLO_VM_PORTS=6
    SKIP_RETURN_CODE 77 TIMEOUT 2400 LABELS kernel RESOURCE_LOCK tamblo_vm)
endif()

# MIDI input through the reader thread, fed from the rawmidi devices of two
# virtual ports.
if(NOT TAMBLO_SANITIZE)
  add_executable(oss_input_kernel_test kernel/oss_input_kernel_test.cpp kernel/RawMidiPort.cpp)
  target_link_libraries(oss_input_kernel_test PRIVATE tamblo GTest::gtest)
  target_include_directories(oss_input_kernel_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
  add_test(NAME kernel_oss_input
    COMMAND ${TAMBLO_VM_DIR}/ctest-run $<TARGET_FILE:oss_input_kernel_test> --gtest_color=no)
  set_tests_properties(kernel_oss_input PROPERTIES
    ENVIRONMENT TAMBLO_VM_PORTS=2
    SKIP_RETURN_CODE 77 TIMEOUT 2400 LABELS kernel RESOURCE_LOCK tamblo_vm)
endif()

# tamblo-dump as a monitor on the kernel's OSS sequencer: the system messages
# amidi writes into a virtual port's rawmidi side, each on its own line.
if(NOT TAMBLO_SANITIZE AND TARGET tamblo-dump)
  add_test(NAME kernel_monitor_on_oss
    COMMAND ${TAMBLO_VM_DIR}/ctest-run ${CMAKE_CURRENT_SOURCE_DIR}/kernel/monitor-on-oss.sh
            $<TARGET_FILE:tamblo-dump>)
  set_tests_properties(kernel_monitor_on_oss PROPERTIES
    ENVIRONMENT "TAMBLO_VM_PORTS=1;TAMBLO_VM_PROGRAMS=$<TARGET_FILE:tamblo-dump> amidi"
    SKIP_RETURN_CODE 77 TIMEOUT 2400 LABELS kernel RESOURCE_LOCK tamblo_vm)
endif()

# The demo on the kernel's device: it must find /dev/sequencer there and list
# the kernel's ports by their names.
if(NOT TAMBLO_SANITIZE AND TARGET demo)
  add_test(NAME kernel_demo
    COMMAND ${TAMBLO_VM_DIR}/ctest-run --expect "   0: VirMIDI 0-0 (MIDI Out)" $<TARGET_FILE:demo>)
  set_tests_properties(kernel_demo PROPERTIES
    SKIP_RETURN_CODE 77 TIMEOUT 2400 LABELS kernel RESOURCE_LOCK tamblo_vm)
endif()

# The ALSA sequencer device on the kernel's own ALSA sequencer, without the
# OSS emulation: Midi Through, four virtual MIDI ports, and ALSA's programs
# (from alsa-utils) as the independent other side. Its own thread meets the
# library's threads only on a real ALSA sequencer, so the thread sanitizer
# tree runs it there too (a race ends it with the sanitizer's status 66).
if(NOT TAMBLO_SANITIZE OR TAMBLO_SANITIZE STREQUAL "thread")
  add_executable(alsa_kernel_test kernel/alsa_kernel_test.cpp kernel/RawMidiPort.cpp)
  # Static: a few tests reach the library's inside.
  target_link_libraries(alsa_kernel_test PRIVATE tamblo_static GTest::gtest)
  target_include_directories(alsa_kernel_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
  add_test(NAME kernel_alsa_sequencer
    COMMAND ${TAMBLO_VM_DIR}/ctest-run $<TARGET_FILE:alsa_kernel_test> --gtest_color=no)
  set_tests_properties(kernel_alsa_sequencer PROPERTIES
    ENVIRONMENT "TAMBLO_VM_MODULES=snd-hrtimer snd-seq-dummy snd-virmidi;TAMBLO_VM_PORTS=4;TAMBLO_VM_PROGRAMS=aconnect aseqdump amidi aplaymidi"
    SKIP_RETURN_CODE 77 TIMEOUT 2400 LABELS kernel RESOURCE_LOCK tamblo_vm)
endif()

# The ALSA sequencer device as a client in the program's name, with the
# table of device cases every device shares: the ALSA sequencer and four
# virtual MIDI ports alone, so that MIDI device 0 is the first virtual port,
# and FluidSynth (with Debian's small General MIDI sound font) as a real
# synthesizer.
if(NOT TAMBLO_SANITIZE OR TAMBLO_SANITIZE STREQUAL "thread")
  add_executable(alsa_client_kernel_test kernel/alsa_client_kernel_test.cpp kernel/RawMidiPort.cpp)
  target_link_libraries(alsa_client_kernel_test PRIVATE tamblo_static GTest::gtest)
  target_include_directories(alsa_client_kernel_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
  add_test(NAME kernel_alsa_client
    COMMAND ${TAMBLO_VM_DIR}/ctest-run $<TARGET_FILE:alsa_client_kernel_test> --gtest_color=no)
  set_tests_properties(kernel_alsa_client PROPERTIES
    ENVIRONMENT "TAMBLO_VM_MODULES=snd-hrtimer snd-virmidi;TAMBLO_VM_PORTS=4;TAMBLO_VM_PROGRAMS=aconnect aseqdump amidi aplaymidi fluidsynth;TAMBLO_VM_FILES=/usr/share/sounds/sf2/TimGM6mb.sf2"
    SKIP_RETURN_CODE 77 TIMEOUT 2400 LABELS kernel RESOURCE_LOCK tamblo_vm)
endif()

# Output to a receiver whose input queue is full, the library's and
# tamblo-play's stop, with aseqdump (stopped for a while, reached directly
# and through Midi Through) and FluidSynth as the receivers, and the
# kernel's account of their queues beside ours. The wait runs on the
# application's side while the device's thread reads, so the thread
# sanitizer tree runs it too.
if((NOT TAMBLO_SANITIZE OR TAMBLO_SANITIZE STREQUAL "thread") AND TARGET tamblo-play)
  add_executable(alsa_full_receiver_kernel_test kernel/alsa_full_receiver_kernel_test.cpp)
  target_link_libraries(alsa_full_receiver_kernel_test PRIVATE tamblo_testsupport GTest::gtest)
  target_include_directories(alsa_full_receiver_kernel_test PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/support ${CMAKE_CURRENT_SOURCE_DIR}/programs)
  target_compile_definitions(alsa_full_receiver_kernel_test PRIVATE
    TAMBLO_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TAMBLO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  add_test(NAME kernel_alsa_full_receiver
    COMMAND ${TAMBLO_VM_DIR}/ctest-run $<TARGET_FILE:alsa_full_receiver_kernel_test> --gtest_color=no)
  set_tests_properties(kernel_alsa_full_receiver PROPERTIES
    ENVIRONMENT "TAMBLO_VM_MODULES=snd-hrtimer snd-seq-dummy snd-virmidi;TAMBLO_VM_PORTS=4;TAMBLO_VM_MEM=512M;TAMBLO_VM_PROGRAMS=$<TARGET_FILE:tamblo-play> aconnect aseqdump fluidsynth;TAMBLO_VM_FILES=/usr/share/sounds/sf2/TimGM6mb.sf2"
    SKIP_RETURN_CODE 77 TIMEOUT 2400 LABELS kernel RESOURCE_LOCK tamblo_vm)
endif()

# tamblo-record and tamblo-dump without -p taking up a port that appears
# while they run, goes and comes back: another program's client, tamblo-play
# playing to its own output port.
if(TAMBLO_PROGRAMS AND NOT TAMBLO_SANITIZE)
  add_test(NAME kernel_programs_take_up_alsa_ports
    COMMAND ${TAMBLO_VM_DIR}/ctest-run ${CMAKE_CURRENT_LIST_DIR}/kernel/programs-take-up-alsa-ports.sh
            $<TARGET_FILE_DIR:tamblo-record>)
  set_tests_properties(kernel_programs_take_up_alsa_ports PROPERTIES
    ENVIRONMENT "TAMBLO_VM_MODULES=snd-hrtimer snd-virmidi;TAMBLO_VM_PORTS=1;TAMBLO_VM_PROGRAMS=$<TARGET_FILE:tamblo-play> $<TARGET_FILE:tamblo-dump> $<TARGET_FILE:tamblo-record> aconnect midicsv csvmidi;TAMBLO_VM_FILES=${CMAKE_CURRENT_LIST_DIR}/kernel/alsa-clients.sh"
    SKIP_RETURN_CODE 77 TIMEOUT 2400 LABELS kernel RESOURCE_LOCK tamblo_vm)
endif()

# Input from a port that appears while the reader thread runs, on the
# kernel's ALSA sequencer: Midi Through, loaded during the test. The thread
# sanitizer tree runs it too.
if(NOT TAMBLO_SANITIZE OR TAMBLO_SANITIZE STREQUAL "thread")
  add_executable(alsa_new_ports_kernel_test kernel/alsa_new_ports_kernel_test.cpp
    kernel/RawMidiPort.cpp)
  target_link_libraries(alsa_new_ports_kernel_test PRIVATE tamblo_static GTest::gtest)
  target_include_directories(alsa_new_ports_kernel_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
  add_test(NAME kernel_alsa_new_ports
    COMMAND ${TAMBLO_VM_DIR}/ctest-run $<TARGET_FILE:alsa_new_ports_kernel_test> --gtest_color=no)
  set_tests_properties(kernel_alsa_new_ports PROPERTIES
    ENVIRONMENT "TAMBLO_VM_MODULES=snd-hrtimer snd-virmidi snd-seq-dummy;TAMBLO_VM_PORTS=1;TAMBLO_VM_PROGRAMS=amidi aplaymidi aconnect"
    SKIP_RETURN_CODE 77 TIMEOUT 2400 LABELS kernel RESOURCE_LOCK tamblo_vm)
endif()
