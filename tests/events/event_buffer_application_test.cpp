// Classes of an application's own, derived from the stage classes with
// type codes of their own, scheduled through the event buffer: inserted as
// themselves, their slots are objects of their class, whose action and off
// run from the slot, whatever members they add as long as they fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "EventBuffer.h"
#include "EventTesting.h"
#include "FunctionEvent.h"
#include "MultiStageEvent.h"
#include "OneStageEvent.h"
#include "TwoStageEvent.h"

using namespace tamblo::test;

namespace {

class ApplicationEventTest : public EventFixture {};

// One stage, subtype 2: a start on the clock line at its time; switched off
// before, it sends a stop instead.
class Start : public OneStageEvent {
 public:
  Start() { setType(17); }
  using OneStageEvent::action;
  using OneStageEvent::off;
  void action(EventBuffer& buffer) override {
    buffer.send(0xFA);
    setStatus(0);
  }
  void off(EventBuffer& buffer) override {
    buffer.send(0xFC);
    setStatus(0);
  }
};

// Two stages, subtype 2: three keys of a chord from the on time for the
// duration. The keys are members of its own.
class Chord : public TwoStageEvent {
 public:
  Chord(int root, int third, int fifth) : keys{root, third, fifth} { setType(18); }
  using TwoStageEvent::action;
  using TwoStageEvent::off;
  void action(EventBuffer& buffer) override {
    if (getStatus() == 2) {
      for (int key : keys) buffer.play(0, key, 90);
      setStatus(1);
    } else if (getStatus() == 1) {
      stop(buffer);
    }
  }
  // Only a sounding chord has keys to stop.
  void off(EventBuffer& buffer) override {
    if (getStatus() == 1) stop(buffer);
    setStatus(0);
  }

 private:
  void stop(EventBuffer& buffer) {
    for (int key : keys) buffer.off(0, key, 0);
    setStatus(0);
  }
  int keys[3];
};

// Many stages, subtype 2: a controller that rises by step every period
// until it reaches its end; switched off, it jumps there.
class Swell : public MultiStageEvent {
 public:
  Swell(int controller, int from, int to, int step, int period)
      : controller(controller), value(from), to(to), step(step), period(period) {
    setType(20);
  }
  using MultiStageEvent::action;
  using MultiStageEvent::off;
  void action(EventBuffer& buffer) override {
    buffer.cont(0, controller, value);
    if (value == to) {
      setStatus(0);
      return;
    }
    value = std::min(value + step, to);
    setTime1(getTime1() + period);
  }
  void off(EventBuffer& buffer) override {
    buffer.cont(0, controller, to);
    setStatus(0);
  }

 private:
  int controller, value, to, step, period;
};

template <class E>
E activeAt(E event, int time) {
  event.setTime1(time);
  event.activate();
  return event;
}

const struct Scheduled {
  const char* name;
  std::function<int(EventBuffer&)> insert;
  struct Step {
    long now;
    Bytes sent;
  } steps[4];
} scheduled[] = {
    {"one stage",
     [](EventBuffer& b) { return b.insert(activeAt(Start(), 100)); },
     {{99, {}}, {100, {0xFA}}, {101, {}}, {200, {}}}},
    {"two stages",
     [](EventBuffer& b) {
       Chord chord(60, 64, 67);
       chord.setDuration(50);
       return b.insert(activeAt(chord, 100));
     },
     {{100, {0x90, 60, 90, 0x90, 64, 90, 0x90, 67, 90}},
      {149, {}},
      {150, {0x80, 60, 0, 0x80, 64, 0, 0x80, 67, 0}},
      {200, {}}}},
    {"many stages",
     [](EventBuffer& b) { return b.insert(activeAt(Swell(7, 40, 100, 30, 10), 100)); },
     {{100, {0xB0, 7, 40}}, {105, {}}, {110, {0xB0, 7, 70}}, {130, {0xB0, 7, 100}}}},
};

TEST_F(ApplicationEventTest, ActionRunsFromTheSlotAtItsTime) {
  for (const Scheduled& s : scheduled) {
    EventBuffer buffer(2);
    buffer.open();
    s.insert(buffer);
    for (const auto& step : s.steps) {
      buffer.check(step.now);
      EXPECT_EQ(takeMidi(), step.sent) << s.name << " at " << step.now;
    }
    EXPECT_EQ(buffer.getFreeCount(), 2) << s.name << ": finished and removed";
  }
}

TEST_F(ApplicationEventTest, OffRunsFromTheSlot) {
  const struct {
    const char* name;
    std::function<int(EventBuffer&)> insert;
    long started;
    Bytes sent;
  } cases[] = {
      {"one stage, not yet due",
       [](EventBuffer& b) { return b.insert(activeAt(Start(), 100)); },
       0,
       {0xFC}},
      {"two stages, sounding",
       [](EventBuffer& b) {
         Chord chord(48, 52, 55);
         chord.setDuration(1000);
         return b.insert(activeAt(chord, 100));
       },
       100,
       {0x80, 48, 0, 0x80, 52, 0, 0x80, 55, 0}},
      {"two stages, not started",
       [](EventBuffer& b) {
         Chord chord(48, 52, 55);
         chord.setDuration(1000);
         return b.insert(activeAt(chord, 100));
       },
       0,
       {}},
      {"many stages, halfway",
       [](EventBuffer& b) { return b.insert(activeAt(Swell(11, 0, 127, 1, 10), 100)); },
       100,
       {0xB0, 11, 127}},
  };
  for (const auto& c : cases) {
    for (const bool byGroup : {false, true}) {
      EventBuffer buffer(2);
      buffer.open();
      const int index = c.insert(buffer);
      buffer.check(c.started);
      takeMidi();
      if (byGroup) {
        buffer[index].setGroup(5);
        buffer[index].kill(5, buffer);
        buffer.check(c.started);
      } else {
        buffer.off();
      }
      EXPECT_EQ(takeMidi(), c.sent) << c.name << (byGroup ? ", killed" : ", buffer off");
      EXPECT_EQ(buffer.getFreeCount(), 2) << c.name;
    }
  }
}

// 40 bytes of the record and its table pointer, 64 of keys and 8 of counts:
// the whole room of a slot.
class Phrase : public MultiStageEvent {
 public:
  explicit Phrase(const std::string& keys) : count(static_cast<int>(keys.size())) {
    setType(28);
    std::memcpy(this->keys, keys.data(), keys.size());
  }
  using MultiStageEvent::action;
  void action(EventBuffer& buffer) override {
    buffer.play(1, keys[next], 64);
    if (++next == count) setStatus(0);
  }

 private:
  char keys[64] = {};
  int count;
  int next = 0;
};
static_assert(sizeof(Phrase) == 112, "the phrase fills a slot");

// Over-aligned members, and an event that is not the first base of its
// class (both bases have virtual tables, so the event is not at the start of
// the object): the slot holds the whole object, aligned.
struct Label {
  virtual ~Label() = default;
  char text[12] = "label";
};
class alignas(16) Marked : public Label, public OneStageEvent {
 public:
  Marked() { setType(25); }
  using OneStageEvent::action;
  void action(EventBuffer& buffer) override {
    buffer.send(0xF3, text[0] == 'x' ? 1 : 0);
    setStatus(0);
  }
  alignas(16) std::uint64_t wide[2] = {1, 2};
};

TEST_F(ApplicationEventTest, MembersOfItsOwnTravelWithTheSlot) {
  EventBuffer buffer(3);
  buffer.open();
  Phrase phrase("<>@AC");  // keys 60, 62, 64, 65, 67
  const int index = buffer.insert(activeAt(phrase, 10));
  for (long now = 10; now < 20; ++now) buffer.check(now);
  EXPECT_EQ(takeMidi(),
            (Bytes{0x91, 60, 64, 0x91, 62, 64, 0x91, 64, 64, 0x91, 65, 64, 0x91, 67, 64}));
  EXPECT_EQ(typeid(buffer[index]), typeid(Phrase));

  Marked marked = activeAt(Marked(), 0);
  marked.text[0] = 'x';
  const int at = buffer.insert(marked);
  auto& slot = dynamic_cast<Marked&>(buffer[at]);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&slot) % 16, 0u);
  EXPECT_EQ(slot.wide[1], 2u);
  buffer.check(0);
  EXPECT_EQ(takeMidi(), (Bytes{0xF3, 1}));
}

// Many stages without members of its own: a clock every 10 ms; switched
// off, a stop.
class Clock : public MultiStageEvent {
 public:
  Clock() { setType(4 + 8 * 3); }
  using MultiStageEvent::action;
  using MultiStageEvent::off;
  void action(EventBuffer& buffer) override {
    buffer.send(0xF8);
    setTime1(getTime1() + 10);
  }
  void off(EventBuffer& buffer) override {
    buffer.send(0xFC);
    setStatus(0);
  }
};

// An application that holds its events as base references or pointers
// still has its classes scheduled: the slot is a copy of the object, class
// and record, for classes whose state is the record.
TEST_F(ApplicationEventTest, ClassSeenThroughABaseKeepsItsActionAndOff) {
  Start start = activeAt(Start(), 100);
  Clock clock = activeAt(Clock(), 100);
  std::vector<Event*> held{&start, &clock};
  const struct {
    const char* name;
    std::function<int(EventBuffer&, int)> insert;
  } ways[] = {
      {"const Event&",
       [&](EventBuffer& b, int k) { return b.insert(*static_cast<const Event*>(held[k])); }},
      {"stage class",
       [&](EventBuffer& b, int k) {
         return k == 0 ? b.insert(static_cast<const OneStageEvent&>(start))
                       : b.insert(static_cast<const MultiStageEvent&>(clock));
       }},
      {"*p from a vector", [&](EventBuffer& b, int k) { return b.insert(*held[k]); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    EventBuffer buffer(2);
    buffer.open();
    const int first = way.insert(buffer, 0);
    const int second = way.insert(buffer, 1);
    EXPECT_EQ(typeid(buffer[first]), typeid(Start));
    EXPECT_EQ(typeid(buffer[second]), typeid(Clock));
    buffer.check(99);
    EXPECT_EQ(takeMidi(), Bytes{});
    buffer.check(100);
    buffer.check(110);
    EXPECT_EQ(takeMidi(), (Bytes{0xFA, 0xF8, 0xF8}));
    EXPECT_EQ(buffer.getFreeCount(), 1) << "the one-stage event ended itself";
    buffer.off();
    EXPECT_EQ(takeMidi(), Bytes{0xFC});
    EXPECT_EQ(buffer.getFreeCount(), 2);

    way.insert(buffer, 0);
    buffer.off();
    EXPECT_EQ(takeMidi(), Bytes{0xFC}) << "off of the class before its time";
  }
}

// A function event of the application's class: the function is given the
// slot itself, so it reaches the class's members there.
class Tally : public FunctionEvent {
 public:
  Tally() {
    setFunction([](FunctionEvent& event, EventBuffer& buffer) {
      auto& tally = dynamic_cast<Tally&>(event);
      buffer.cont(2, 20, ++tally.calls);
      event.setTime1(event.getTime1() + 5);
    });
  }
  int calls = 0;
};

TEST_F(ApplicationEventTest, FunctionIsGivenTheObjectOfItsClass) {
  EventBuffer buffer(1);
  buffer.open();
  const int index = buffer.insert(activeAt(Tally(), 0));
  for (long now : {0, 5, 10}) buffer.check(now);
  EXPECT_EQ(takeMidi(), (Bytes{0xB2, 20, 1, 0xB2, 20, 2, 0xB2, 20, 3}));
  EXPECT_EQ(dynamic_cast<Tally&>(buffer[index]).calls, 3);
}

// Counts the objects alive, to see each destroyed by its own class once;
// with extra bytes, too large to live in the slot itself.
template <int extra>
class Counted : public OneStageEvent {
 public:
  Counted() { ++alive; }
  Counted(const Counted& other) : OneStageEvent(other) { ++alive; }
  ~Counted() override { --alive; }
  static inline int alive = 0;
  char payload[extra + 1] = {};
};

template <class C>
void slotObjectLivesUntilTheSlotIsGivenAnother() {
  const C counted;
  {
    EventBuffer buffer(1);
    EXPECT_EQ(buffer.insert(counted), 0);
    EXPECT_EQ(C::alive, 2);
    buffer.removeEvent(0);
    buffer.reset();
    EXPECT_EQ(typeid(buffer[0]), typeid(C)) << "reset keeps the object";
    EXPECT_EQ(buffer.insert(static_cast<const C&>(buffer[0])), 0);
    EXPECT_EQ(C::alive, 2) << "a slot given its own object keeps it";
    buffer.removeEvent(0);
    buffer.insert(&counted);
    EXPECT_EQ(C::alive, 1) << "by pointer the slot is a plain event";
    EXPECT_EQ(typeid(buffer[0]), typeid(Event));
    buffer.removeEvent(0);
    buffer.insert(counted);
    buffer.setBufferSize(2);
    EXPECT_EQ(C::alive, 1) << "a new pool is plain";
    buffer.insert(counted);
    buffer.insert(counted);
    EXPECT_EQ(C::alive, 3);
  }
  EXPECT_EQ(C::alive, 1) << "the buffer destroys what its slots hold";
}

TEST_F(ApplicationEventTest, SlotObjectLivesUntilTheSlotIsGivenAnotherOrTheBufferGoes) {
  // A slot holds the record and 8 bytes more itself.
  static_assert(sizeof(Counted<0>) <= 48 && sizeof(Counted<40>) > 48, "one of each size");
  slotObjectLivesUntilTheSlotIsGivenAnother<Counted<0>>();
  slotObjectLivesUntilTheSlotIsGivenAnother<Counted<40>>();
}

// Through a base the slot copies the object's bytes, which no constructor
// builds, so no destructor ends them either; an object whose Event part does
// not start it is copied as the nearest class of the library.
TEST_F(ApplicationEventTest, CopyThroughABaseIsNeitherBuiltNorDestroyed) {
  const Counted<0> counted;
  {
    EventBuffer buffer(1);
    buffer.insert(static_cast<const Event&>(counted));
    EXPECT_EQ(typeid(buffer[0]), typeid(Counted<0>));
    EXPECT_EQ(Counted<0>::alive, 1);
    buffer.removeEvent(0);
    buffer.insert(Start());
    EXPECT_EQ(Counted<0>::alive, 1);
    buffer.removeEvent(0);
    buffer.insert(static_cast<const Event&>(counted));
  }
  EXPECT_EQ(Counted<0>::alive, 1);

  EventBuffer buffer(1);
  Marked marked;
  buffer.insert(static_cast<const Event&>(marked));
  EXPECT_EQ(typeid(buffer[0]), typeid(OneStageEvent));
}

class Fragile : public OneStageEvent {
 public:
  Fragile() = default;
  Fragile(const Fragile& other) : OneStageEvent(other) {
    if (breaks) throw std::runtime_error("no copy");
  }
  static bool breaks;
};
bool Fragile::breaks = false;

TEST_F(ApplicationEventTest, CopyThatFailsLeavesAFreePlainSlot) {
  EventBuffer buffer(2);
  Fragile fragile;
  fragile.activate();
  Fragile::breaks = true;
  EXPECT_THROW(buffer.insert(fragile), std::runtime_error);
  Fragile::breaks = false;
  EXPECT_EQ(buffer.getFreeCount(), 2);
  EXPECT_EQ(buffer.countEvents(), 0);
  EXPECT_EQ(typeid(buffer[0]), typeid(Event));
  EXPECT_EQ(buffer.insert(fragile), 1);
  EXPECT_EQ(buffer.insert(fragile), 0);
  EXPECT_EQ(buffer.getFreeCount(), 0);
}

}  // namespace
