/*
 * Implements the file services on POSIX calls. The two reads differ in how they open the path,
 * then share one loop that checks the open descriptor, reads to the end and closes it. Replacing a
 * file goes through a temporary file that is written, flushed, closed and renamed, in that order.
 * The object keeps no state, so one shared instance serves every caller.
 */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "common/file_access.h"

namespace vell {
namespace {

// Reads a regular file whole from `fd` and closes it; the content must be
// shorter than `capacity`, which leaves room for the NUL written after it.
Result<std::size_t> readOpenFile(int fd, char* buffer, std::size_t capacity) {
  struct stat info;
  // Asking the descriptor, not the path, checks the very file that is read, even if the path
  // changes meanwhile.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) { ::close(fd); return fail(Error::IOError); }
  std::size_t total = 0;
  for (;;) {
    // A full buffer must end the loop here, because a read of zero bytes would return 0 and look
    // like the end of the file. With capacity 8, a file of 7 bytes passes and one of 8 is too
    // large.
    if (total == capacity) { ::close(fd); return fail(Error::TooLarge); }
    ssize_t got = ::read(fd, buffer + total, capacity - total);
    if (got < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return fail(Error::IOError);
    }
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  ::close(fd);
  if (total >= capacity) return fail(Error::TooLarge);
  buffer[total] = '\0';
  return total;
}

class PosixFileAccess final : public FileAccess {
 public:
  Result<std::size_t> readWholeFile(const char* path, char* buffer, std::size_t capacity) override {
    if (capacity == 0) return fail(Error::TooLarge);
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(errno == ENOENT || errno == ENOTDIR ? Error::NotFound : Error::IOError);
    return readOpenFile(fd, buffer, capacity);
  }

  Result<std::size_t> readWholeFileNoLink(const char* path, char* buffer, std::size_t capacity) override {
    if (capacity == 0) return fail(Error::TooLarge);
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) return fail(Error::InvalidParams);
    std::string folder(path, static_cast<std::size_t>(slash - path));
    struct stat folderInfo;
    // The folder of "/name" is empty and stands for the root, which needs no check; `lstat`
    // reports a link as a link, so a linked folder is refused.
    if (!folder.empty() && (::lstat(folder.c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode))) {
      return fail(Error::IOError);
    }
    // O_NONBLOCK: a planted FIFO must not hang the open; fstat then refuses it.
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return fail(errno == ENOENT ? Error::NotFound : Error::IOError);
    auto length = readOpenFile(fd, buffer, capacity);
    if (!length) return length;
    // The content is already in `buffer` when this fails, so callers must go by the result.
    if (std::memchr(buffer, '\0', *length) != nullptr) return fail(Error::InvalidText);
    return length;
  }

  Status replaceFile(const char* path, std::string_view bytes) override {
    char temporary[4200];
    int length = std::snprintf(temporary, sizeof temporary, "%s.%lu.tmp", path, static_cast<unsigned long>(::getpid()));
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof temporary) return fail(Error::WriteFailed);
    int fd = ::open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(Error::WriteFailed);
    std::size_t written = 0;
    while (written < bytes.size()) {
      // A write may take fewer bytes than asked, so the loop continues from `written`; an
      // interrupted call is repeated.
      ssize_t put = ::write(fd, bytes.data() + written, bytes.size() - written);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) { ::close(fd); ::unlink(temporary); return fail(Error::WriteFailed); }
      written += static_cast<std::size_t>(put);
    }
    // Flushing before the rename keeps a crash from leaving the target's name on content that
    // never reached the disk.
    if (::fsync(fd) != 0 || ::close(fd) != 0) { ::unlink(temporary); return fail(Error::WriteFailed); }
    if (::rename(temporary, path) != 0) { ::unlink(temporary); return fail(Error::WriteFailed); }
    return {};
  }

  Status moveReplacing(const char* from, const char* to) override {
    if (::rename(from, to) == 0) return {};
    return fail(errno == ENOENT ? Error::NotFound : Error::WriteFailed);
  }

  std::size_t listSubfolders(const char* path, char* cells, std::size_t cellSize, std::size_t max) override {
    if (cells == nullptr || cellSize == 0 || max == 0) return 0;
    DIR* folder = ::opendir(path);
    if (folder == nullptr) return 0;
    std::size_t count = 0;
    while (count < max) {
      const struct dirent* entry = ::readdir(folder);
      // Null means the end or a read error; either way the names gathered so far count.
      if (entry == nullptr) break;
      const std::string_view name = entry->d_name;
      // A name as long as the cell would leave no byte for the NUL: a cell of 8 holds 7 bytes.
      if (name.empty() || name.front() == '.' || name.size() >= cellSize) continue;
      // A symbolic link is seen as itself, never as the folder it points to.
      struct stat info;
      if (::fstatat(::dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode)) continue;
      char* cell = cells + count * cellSize;
      name.copy(cell, name.size());
      cell[name.size()] = '\0';
      ++count;
    }
    ::closedir(folder);
    return count;
  }
};

}  // namespace

FileAccess& posixFileAccess() {
  static PosixFileAccess instance;
  return instance;
}

}  // namespace vell
