// A process may fork as soon as it has made a virtual sequencer: the child
// must never inherit a lock that the sequencer's own thread held while it
// was still setting itself up (an allocator's, under the sanitizers), or it
// waits on it for ever at its first allocation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "ChildProcess.h"
#include "SequencerFixture.h"
#include "VirtualSequencer.h"

using namespace tamblo::test;

namespace {

// Allocations of every size class a small program uses, each freed again.
void allocateAround() {
  std::vector<std::unique_ptr<char[]>> blocks;
  for (size_t size = 1; size <= 4096; size += 7) blocks.emplace_back(new char[size]);
  blocks.clear();
  void* large = std::malloc(1 << 20);
  std::free(large);
}

TEST(VirtualSequencerForkTest, AChildForkedRightAfterASequencerIsMadeCanAllocate) {
  ChildOptions options;
  options.timeoutSeconds = 30;  // a child that inherited a held lock never ends
  for (int round = 0; round < 300; ++round) {
    resetSequencerState();
    VirtualSequencer seq(oneMidiTwoSynths());
    seq.install();
    ChildResult result = runInChild(allocateAround, options);
    ASSERT_TRUE(result.exitedWith(0)) << "round " << round << ": " << result;
  }
  resetSequencerState();
}

}  // namespace
