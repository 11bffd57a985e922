// A program linked with the shared library, as an application is, that
// holds events of its own classes the ways applications do and inserts them
// into an event buffer. For each way it prints how many actions and offs of
// its classes ran, "way-action N" and "way-off N".
#include <cstdio>
#include <functional>
#include <vector>

#include "EventBuffer.h"
#include "OneStageEvent.h"
#include "TwoStageEvent.h"
#include "VirtualSequencer.h"

namespace {

int actions = 0;
int offs = 0;

class Cue : public OneStageEvent {
 public:
  Cue() { setType(1 + 8 * 2); }
  using OneStageEvent::action;
  using OneStageEvent::off;
  void action(EventBuffer&) override {
    ++actions;
    setStatus(0);
  }
  void off(EventBuffer&) override {
    ++offs;
    setStatus(0);
  }
};

}  // namespace

int main() {
  VirtualSequencer sequencer;
  sequencer.install();
  Cue cue;
  cue.setTime1(100);
  cue.activate();
  std::vector<Event*> held{&cue};
  const struct {
    const char* name;
    std::function<int(EventBuffer&)> insert;
  } ways[] = {
      {"own", [&](EventBuffer& b) { return b.insert(cue); }},
      {"event", [&](EventBuffer& b) { return b.insert(static_cast<const Event&>(cue)); }},
      {"stage", [&](EventBuffer& b) { return b.insert(static_cast<const OneStageEvent&>(cue)); }},
      {"pointer", [&](EventBuffer& b) { return b.insert(*held[0]); }},
  };
  for (const auto& way : ways) {
    actions = offs = 0;
    EventBuffer buffer(2);
    way.insert(buffer);
    buffer.check(100);
    way.insert(buffer);
    buffer.off();
    std::printf("%s-action %d\n%s-off %d\n", way.name, actions, way.name, offs);
    std::printf("%s-left %d\n", way.name, buffer.countEvents());
  }
  return 0;
}
