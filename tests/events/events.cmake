# An event class that does not fit a slot of the event buffer is refused by
# the compiler, with the room of a slot and the class's size and alignment in
# the message; 8 bytes fewer, it compiles.
set(TAMBLO_EVENT_SLOT_SOURCE ${CMAKE_CURRENT_LIST_DIR}/event_class_too_large.cpp)
add_test(NAME event_class_too_large_for_a_slot
  COMMAND ${CMAKE_CXX_COMPILER} -std=c++17 -fsyntax-only -I${PROJECT_SOURCE_DIR}/include
          ${TAMBLO_EVENT_SLOT_SOURCE})
set_tests_properties(event_class_too_large_for_a_slot PROPERTIES LABELS unit
  PASS_REGULAR_EXPRESSION
  "an event class for EventBuffer::insert must fit a slot: at most 112 bytes, aligned to at most 16.*EventClassFitsSlot<120, 8>")
add_test(NAME event_class_that_fits_a_slot
  COMMAND ${CMAKE_CXX_COMPILER} -std=c++17 -fsyntax-only -Wall -Wextra -Werror -DSMALL_ENOUGH
          -I${PROJECT_SOURCE_DIR}/include ${TAMBLO_EVENT_SLOT_SOURCE})
set_tests_properties(event_class_that_fits_a_slot PROPERTIES LABELS unit)
