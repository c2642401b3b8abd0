// The file services that platform-neutral code needs. The Windows build
// implements them with the platform helpers; native tests use the POSIX one.
// Paths are NUL-terminated UTF-8.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/result.h"

namespace vell {

class FileAccess {
 public:
  virtual ~FileAccess() = default;

  // Reads the whole file into `buffer`, which must be larger than the file
  // (a file of `capacity` bytes or more is TooLarge). A NUL is written after
  // the content. NotFound when the file does not exist, IOError otherwise.
  virtual Result<std::size_t> readWholeFile(const char* path, char* buffer, std::size_t capacity) = 0;

  // readWholeFile for files a plug-in or the user may have planted: refuses
  // a path without a folder part, a link at the file or its folder, anything
  // but a regular file, and content holding a NUL byte (InvalidText). An
  // implementation that cannot tell links apart refuses every read.
  virtual Result<std::size_t> readWholeFileNoLink(const char* path, char* buffer, std::size_t capacity);

  // Replaces the file atomically: the bytes go to "<path>.<pid>.tmp" beside
  // it, which is flushed and moved over the target. The target is untouched
  // on failure (WriteFailed).
  virtual Status replaceFile(const char* path, std::string_view bytes) = 0;

  // Moves `from` over `to`, replacing it. NotFound when `from` is missing.
  virtual Status moveReplacing(const char* from, const char* to) = 0;

  // Writes the names of the folder's subfolders into `cells` (name i at
  // i x cellSize, NUL-terminated) in the order the file system lists them,
  // leaving out links (a junction is no subfolder of its own), names that
  // begin with "." and names that do not fit a cell. Stops after `max`
  // names; answers how many it wrote, 0 when the folder cannot be listed.
  virtual std::size_t listSubfolders(const char* path, char* cells, std::size_t cellSize, std::size_t max) = 0;
};

// A state file that exists but could not be read (unknown key, bad shape,
// too large) is never silently overwritten: before the first write over it,
// it is moved to "<path>.unreadable", replacing an older one.
class StateFileGuard {
 public:
  // The reader reports what it found; only `unreadable` arms the guard.
  enum class ReadOutcome { Missing, Read, Unreadable };
  void noteRead(ReadOutcome outcome) { unreadable_ = outcome == ReadOutcome::Unreadable; }
  bool armed() const { return unreadable_; }

  // Sets the unreadable file aside when armed, then replaces the file.
  Status write(FileAccess& files, const char* path, std::string_view bytes);

 private:
  bool unreadable_ = false;
};

// The native implementation, for tests and native tools.
FileAccess& posixFileAccess();

}  // namespace vell
