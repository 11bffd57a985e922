// Each header of the programs' support library compiles on its own and all
// of them together: this test's executable is built from one source for each
// header and one that includes them all (programs.cmake). What it checks when
// it runs is that those sources cover every header the folder holds now.
#include <dirent.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

TEST(ProgramHeaders, EveryHeaderOfTheFolderIsCompiledAloneAndTogether) {
  std::set<std::string> compiled;
  std::istringstream names(TAMBLO_PROGRAM_HEADERS);
  for (std::string name; names >> name;) compiled.insert(name);
  std::set<std::string> present;
  DIR* folder = opendir(TAMBLO_SOURCE_DIR "/programs/support");
  ASSERT_NE(folder, nullptr);
  while (const dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name.size() > 2 && name.compare(name.size() - 2, 2, ".h") == 0) present.insert(name);
  }
  closedir(folder);
  EXPECT_FALSE(present.empty());
  EXPECT_EQ(compiled, present) << "configure the build again to compile a new header";
}
