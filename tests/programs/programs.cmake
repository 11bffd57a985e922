# The programs' man pages and bash completion (made and installed beside them).
if(TAMBLO_PROGRAMS AND TAMBLO_HELP2MAN)
  add_test(NAME programs_man_pages_and_completion
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/check-man-and-completion.sh ${PROJECT_BINARY_DIR}
            ${PROJECT_SOURCE_DIR})
  set_tests_properties(programs_man_pages_and_completion PROPERTIES LABELS unit TIMEOUT 120)
endif()

# The programs on a real kernel's ALSA sequencer, without /dev/sequencer and
# without TAMBLO_SEQUENCER: the ports listed, played into, dumped and
# recorded from, with ALSA's amidi on the other side (tests/vm/run-in-vm).
if(TAMBLO_PROGRAMS AND NOT TAMBLO_SANITIZE)
  set(TAMBLO_PROGRAMS_IN_VM "")
  foreach(name tamblo-ports tamblo-play tamblo-dump tamblo-record)
    string(APPEND TAMBLO_PROGRAMS_IN_VM "$<TARGET_FILE:${name}> ")
  endforeach()
  add_test(NAME kernel_programs_on_alsa
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/../vm/ctest-run ${CMAKE_CURRENT_LIST_DIR}/programs-on-alsa.sh
            $<TARGET_FILE_DIR:tamblo-ports> ${PROJECT_SOURCE_DIR}/tests/data/midi/scale.mid)
  set_tests_properties(kernel_programs_on_alsa PROPERTIES
    ENVIRONMENT "TAMBLO_VM_MODULES=snd-hrtimer snd-seq-dummy snd-virmidi;TAMBLO_VM_PORTS=4;TAMBLO_VM_PROGRAMS=${TAMBLO_PROGRAMS_IN_VM}amidi midicsv;TAMBLO_VM_FILES=${PROJECT_SOURCE_DIR}/tests/data/midi/scale.mid"
    SKIP_RETURN_CODE 77 TIMEOUT 2400 LABELS kernel RESOURCE_LOCK tamblo_vm)
endif()
