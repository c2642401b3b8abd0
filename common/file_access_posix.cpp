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
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) { ::close(fd); return fail(Error::IOError); }
  std::size_t total = 0;
  for (;;) {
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
    if (!folder.empty() && (::lstat(folder.c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode))) {
      return fail(Error::IOError);
    }
    // O_NONBLOCK: a planted FIFO must not hang the open; fstat then refuses it.
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return fail(errno == ENOENT ? Error::NotFound : Error::IOError);
    auto length = readOpenFile(fd, buffer, capacity);
    if (!length) return length;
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
      ssize_t put = ::write(fd, bytes.data() + written, bytes.size() - written);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) { ::close(fd); ::unlink(temporary); return fail(Error::WriteFailed); }
      written += static_cast<std::size_t>(put);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) { ::unlink(temporary); return fail(Error::WriteFailed); }
    if (::rename(temporary, path) != 0) { ::unlink(temporary); return fail(Error::WriteFailed); }
    return {};
  }

  Status moveReplacing(const char* from, const char* to) override {
    if (::rename(from, to) == 0) return {};
    return fail(errno == ENOENT ? Error::NotFound : Error::WriteFailed);
  }

  Status listSubfolders(const char* path, FunctionRef<bool(std::string_view)> visit) override {
    DIR* folder = ::opendir(path);
    if (folder == nullptr) return fail(errno == ENOENT || errno == ENOTDIR ? Error::NotFound : Error::IOError);
    while (struct dirent* entry = ::readdir(folder)) {
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat info;
      if (::fstatat(::dirfd(folder), entry->d_name, &info, 0) != 0 || !S_ISDIR(info.st_mode)) continue;
      if (!visit(name)) break;
    }
    ::closedir(folder);
    return {};
  }
};

}  // namespace

FileAccess& posixFileAccess() {
  static PosixFileAccess instance;
  return instance;
}

}  // namespace vell
