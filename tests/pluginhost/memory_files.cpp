/*
 * Keeps a pretend disk in two containers, file contents by path and a set of folder paths. Paths
 * are compared as exact strings, so two spellings of one place are two places. Adding a file
 * records its parent folders, and reads, writes and listings consult that set to tell a folder
 * from a missing path. Tests fill it first and then hand it to the code under test as its
 * FileAccess.
 */
#include "tests/pluginhost/memory_files.h"

#include <algorithm>
#include <cstring>

#include "pluginhost/discovery.h"

namespace vell::test {

void MemoryFiles::addFile(const std::string& path, const std::string& bytes) {
  files_[path] = bytes;
  std::size_t cut = path.rfind(kPathSeparator);
  if (cut != std::string::npos) addFolder(path.substr(0, cut));
}

// Climbs to the parents by recursion: adding a folder a, b, c deep records a, a-b and a-b-c. It
// stops at a path without a separator or with one only at the start.
void MemoryFiles::addFolder(const std::string& path) {
  folders_.insert(path);
  std::size_t cut = path.rfind(kPathSeparator);
  if (cut != std::string::npos && cut > 0) addFolder(path.substr(0, cut));
}

Result<std::size_t> MemoryFiles::readWholeFile(const char* path, char* buffer, std::size_t capacity) {
  auto found = files_.find(path);
  if (found == files_.end()) return fail(folders_.count(path) ? Error::IOError : Error::NotFound);
  const std::string& bytes = found->second;
  // One byte is kept for the terminator, so 4 bytes need a capacity of 5 and a capacity of 0
  // always fails. Nothing has been written to the buffer at this point.
  if (bytes.size() >= capacity) return fail(Error::TooLarge);
  std::memcpy(buffer, bytes.data(), bytes.size());
  buffer[bytes.size()] = '\0';
  return bytes.size();
}

Result<std::size_t> MemoryFiles::readWholeFileNoLink(const char* path, char* buffer, std::size_t capacity) {
  if (std::strchr(path, kPathSeparator) == nullptr) return fail(Error::IOError);
  auto length = readWholeFile(path, buffer, capacity);
  // By now the buffer is filled, so a caller must go by the result and not by the buffer.
  if (length && std::memchr(buffer, '\0', *length) != nullptr) return fail(Error::InvalidText);
  return length;
}

Status MemoryFiles::replaceFile(const char* path, std::string_view bytes) {
  std::string target = path;
  std::size_t cut = target.rfind(kPathSeparator);
  // The parent folder must exist already and is not created here; a path without a separator needs
  // none. Refused writes leave both writeCount and the old contents as they were.
  if (failWrites || folders_.count(target) || (cut != std::string::npos && !folders_.count(target.substr(0, cut)))) {
    return fail(Error::WriteFailed);
  }
  ++writeCount;
  files_[target] = std::string(bytes);
  return {};
}

Status MemoryFiles::moveReplacing(const char* from, const char* to) {
  auto found = files_.find(from);
  if (found == files_.end()) return fail(Error::NotFound);
  // Copied before the erase, which destroys the stored string. Erasing first and storing
  // afterwards also lets a file be moved onto itself.
  std::string bytes = found->second;
  files_.erase(found);
  files_[to] = bytes;
  return {};
}

std::size_t MemoryFiles::listSubfolders(const char* path, char* cells, std::size_t cellSize, std::size_t max) {
  if (!folders_.count(path) || cells == nullptr) return 0;
  // The trailing separator keeps a sibling whose name merely starts the same way, such as
  // "toolset" beside "tools", from counting as a child.
  const std::string prefix = std::string(path) + kPathSeparator;
  std::vector<std::string> names;
  auto order = listingOrder.find(path);
  if (order != listingOrder.end()) {
    for (const std::string& name : order->second) {
      // A name in listingOrder that is no known folder is passed over, so the order alone cannot
      // invent a folder.
      if (folders_.count(prefix + name)) names.push_back(name);
    }
  }
  for (const std::string& folder : folders_) {
    if (folder.compare(0, prefix.size(), prefix) != 0) continue;
    std::string name = folder.substr(prefix.size());
    if (name.find(kPathSeparator) != std::string::npos) continue;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  std::size_t count = 0;
  for (const std::string& name : names) {
    if (count == max) break;
    // Skipped names use up neither a cell nor any of max. The length test leaves room for the
    // terminator, which string::copy does not write.
    if (name.empty() || name.front() == '.' || name.size() >= cellSize) continue;
    char* cell = cells + count * cellSize;
    name.copy(cell, name.size());
    cell[name.size()] = '\0';
    ++count;
  }
  return count;
}

}  // namespace vell::test
