// An application's event class keeps its action and off in the buffer
// however the application passes the object: by its own type, as a const
// Event&, as a stage class, or through a pointer held in a vector. Run as a
// fresh program linked with the shared library (event_class_probe).
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "ChildProcess.h"

namespace tamblo::test {
namespace {

TEST(EventClassProcess, ApplicationClassKeepsItsActionAndOffHoweverItIsPassed) {
  ChildOptions options;
  options.timeoutSeconds = 30;
  const ChildResult result = runInChild(
      [] {
        const std::string path = std::string(TAMBLO_BINARY_DIR) + "/tests/event_class_probe";
        execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      },
      options);
  ASSERT_TRUE(result.exitedWith(0)) << result;
  std::map<std::string, int> values;
  std::istringstream lines(result.out);
  std::string name;
  int value;
  while (lines >> name >> value) values[name] = value;
  for (const char* way : {"own", "event", "stage", "pointer"}) {
    SCOPED_TRACE(way);
    const std::string prefix(way);
    ASSERT_EQ(values.count(prefix + "-action"), 1u) << result.out;
    EXPECT_EQ(values[prefix + "-action"], 1) << result.out;
    EXPECT_EQ(values[prefix + "-off"], 1) << result.out;
    EXPECT_EQ(values[prefix + "-left"], 0) << result.out;
  }
}

}  // namespace
}  // namespace tamblo::test
