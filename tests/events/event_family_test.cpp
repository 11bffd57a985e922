// The family's list against the classes it lists: the type code each entry
// names is the one its class's constructor sets, and a class of subtype 1
// that inherits its stage's off leaves off to the stage, which switches the
// event off (forwarding it would come back to the stage).
#include <gtest/gtest.h>

#include "EventTesting.h"
#include "events/EventFamily.h"

using namespace tamblo::detail;
using tamblo::test::EventFixture;

namespace {

TEST(EventFamily, EachEntryNamesTheTypeCodeItsClassSets) {
  int entries = 0;
  EventFamily::any([&](auto member) {
    using E = typename decltype(member)::Class;
    ++entries;
    EXPECT_EQ(E().getType(), member.kType) << typeid(E).name();
    return false;
  });
  EXPECT_EQ(entries, 7);
}

class EventFamilyTest : public EventFixture {};

TEST_F(EventFamilyTest, OwnOperationsAreThoseTheClassDeclares) {
  static_assert(kHasOwnAction<MidiEvent> && !kHasOwnOff<MidiEvent>, "off is OneStageEvent's");
  static_assert(kHasOwnAction<NoteEvent> && kHasOwnOff<NoteEvent>, "both its own");
  static_assert(kHasOwnAction<FunctionEvent> && kHasOwnOff<FunctionEvent>, "both its own");
  MidiEvent midi;
  midi.activate();
  OneStageEvent& stage = midi;
  EventBuffer buffer(1);
  stage.OneStageEvent::off(buffer);
  EXPECT_EQ(midi.getStatus(), 0);
}

}  // namespace
