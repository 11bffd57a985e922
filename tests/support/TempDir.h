// A fresh directory under the system's temporary folder, removed with its
// contents when the object goes.
#ifndef TAMBLO_TEST_TEMP_DIR_H
#define TAMBLO_TEST_TEMP_DIR_H

#include <string>

namespace tamblo::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Whole-file helpers for fixtures.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

}  // namespace tamblo::test

#endif
