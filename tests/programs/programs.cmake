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
    ENVIRONMENT "TAMBLO_VM_MODULES=snd-hrtimer snd-seq-dummy snd-virmidi;TAMBLO_VM_PORTS=4;TAMBLO_VM_PROGRAMS=${TAMBLO_PROGRAMS_IN_VM}amidi aconnect midicsv;TAMBLO_VM_FILES=${PROJECT_SOURCE_DIR}/tests/data/midi/scale.mid"
    SKIP_RETURN_CODE 77 TIMEOUT 2400 LABELS kernel RESOURCE_LOCK tamblo_vm)
  # The live programs among ALSA's own tools and FluidSynth.
  add_test(NAME kernel_programs_live_on_alsa
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/../vm/ctest-run ${CMAKE_CURRENT_LIST_DIR}/programs-live-on-alsa.sh
            $<TARGET_FILE_DIR:tamblo-ports> /usr/share/sounds/sf2/TimGM6mb.sf2)
  set_tests_properties(kernel_programs_live_on_alsa PROPERTIES
    ENVIRONMENT "TAMBLO_VM_MODULES=snd-hrtimer snd-seq-dummy snd-virmidi;TAMBLO_VM_PORTS=4;TAMBLO_VM_MEM=512M;TAMBLO_VM_PROGRAMS=${TAMBLO_PROGRAMS_IN_VM}amidi aconnect aplaymidi aseqdump fluidsynth midicsv csvmidi;TAMBLO_VM_FILES=/usr/share/sounds/sf2/TimGM6mb.sf2 ${PROJECT_SOURCE_DIR}/tests/kernel/alsa-clients.sh"
    SKIP_RETURN_CODE 77 TIMEOUT 2400 LABELS kernel RESOURCE_LOCK tamblo_vm)
endif()

# The in-process tests of the programs' support library link it before the
# library it names; without the programs they are not built.
foreach(name command_line_test port_choice_test program_text_test program_headers_test
    midi_csv_reader_test take_file_test)
  if(TARGET ${name} AND TARGET tamblo_programs)
    target_link_libraries(${name} PRIVATE tamblo_programs tamblo_static)
  elseif(TARGET ${name})
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endforeach()

# Every header of the support library compiles on its own (and twice in one
# file), and all of them together (program_headers_test.cpp).
if(TARGET program_headers_test AND TARGET tamblo_programs)
  file(GLOB TAMBLO_PROGRAM_SUPPORT_HEADERS CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/programs/support/*.h)
  set(TAMBLO_PROGRAM_HEADER_NAMES "")
  set(together "")
  foreach(header ${TAMBLO_PROGRAM_SUPPORT_HEADERS})
    get_filename_component(name ${header} NAME)
    get_filename_component(stem ${header} NAME_WE)
    set(alone ${CMAKE_CURRENT_BINARY_DIR}/program_headers/${stem}_alone.cpp)
    file(GENERATE OUTPUT ${alone} CONTENT "#include \"${name}\"\n#include \"${name}\"\n")
    target_sources(program_headers_test PRIVATE ${alone})
    string(APPEND TAMBLO_PROGRAM_HEADER_NAMES "${name} ")
    string(APPEND together "#include \"${name}\"\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/program_headers/together.cpp
    CONTENT "${together}")
  target_sources(program_headers_test PRIVATE
    ${CMAKE_CURRENT_BINARY_DIR}/program_headers/together.cpp)
  target_compile_definitions(program_headers_test PRIVATE
    TAMBLO_PROGRAM_HEADERS="${TAMBLO_PROGRAM_HEADER_NAMES}")
endif()

# The program tests compare the versions the programs print with the build's.
foreach(name program_conventions_test command_line_test)
  if(TARGET ${name})
    target_compile_definitions(${name} PRIVATE TAMBLO_VERSION="${PROJECT_VERSION}")
  endif()
endforeach()
