// A private temporary directory that a test works in: the process's current
// directory moves there for the test's lifetime (the driver looks for its
// initialisation file in the current directory).
#ifndef VUREV_TESTS_TEMP_DIR_H
#define VUREV_TESTS_TEMP_DIR_H

#include <string>

namespace vurev::test {

class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& Path() const { return path_; }
  // Writes a file in the directory.
  void Write(const std::string& name, const std::string& content) const;
  void Remove(const std::string& name) const;

 private:
  std::string path_;
  std::string previous_;
};

}  // namespace vurev::test

#endif  // VUREV_TESTS_TEMP_DIR_H
