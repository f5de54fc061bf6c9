/*
 * Creates a uniquely named directory under the system temp path and makes it the current directory
 * of the whole process, which every thread shares. The destructor changes back and removes the
 * tree, ignoring errors so that it never throws. Write and Remove address files by name inside the
 * stored path.
 */
#include "support/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace vurev::test {

ScopedTempDir::ScopedTempDir() {
  // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern lives in a mutable
  // string.
  std::string pattern = std::filesystem::temp_directory_path() / "vurev-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  previous_ = std::filesystem::current_path();
  std::filesystem::current_path(path_);
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void ScopedTempDir::Write(const std::string& name, const std::string& content) const {
  std::ofstream out(path_ + "/" + name, std::ios::binary);
  out << content;
}

void ScopedTempDir::Remove(const std::string& name) const {
  std::filesystem::remove(path_ + "/" + name);
}

}  // namespace vurev::test
