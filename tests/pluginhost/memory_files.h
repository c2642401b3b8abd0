// An in-memory FileAccess for plug-in host tests: files and folders by exact
// path, with writes that can be made to fail.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/file_access.h"

namespace vell::test {

class MemoryFiles final : public FileAccess {
 public:
  void addFile(const std::string& path, const std::string& bytes);
  void addFolder(const std::string& path);
  bool exists(const std::string& path) const { return files_.count(path) != 0; }
  const std::string& contents(const std::string& path) const { return files_.at(path); }
  void remove(const std::string& path) { files_.erase(path); }

  // Every later replaceFile fails while set.
  bool failWrites = false;
  int writeCount = 0;
  // Names listed for a folder, in this order, before the others (which come
  // in byte order, as NTFS lists them).
  std::map<std::string, std::vector<std::string>> listingOrder;

  Result<std::size_t> readWholeFile(const char* path, char* buffer, std::size_t capacity) override;
  // Memory holds no links: a path with a folder part and content without NUL.
  Result<std::size_t> readWholeFileNoLink(const char* path, char* buffer, std::size_t capacity) override;
  Status replaceFile(const char* path, std::string_view bytes) override;
  Status moveReplacing(const char* from, const char* to) override;
  // Memory holds no links: every folder below `path` but those named with a dot.
  std::size_t listSubfolders(const char* path, char* cells, std::size_t cellSize, std::size_t max) override;

 private:
  std::map<std::string, std::string> files_;
  std::set<std::string> folders_;
};

}  // namespace vell::test
