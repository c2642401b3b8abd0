/*
 * Holds the default no-link read, which refuses, and the guarded write, which first sets an
 * unreadable file aside.
 */
#include "common/file_access.h"

#include "common/text.h"

namespace vell {

Result<std::size_t> FileAccess::readWholeFileNoLink(const char*, char*, std::size_t) { return fail(Error::IOError); }

Status StateFileGuard::write(FileAccess& files, const char* path, std::string_view bytes) {
  if (unreadable_) {
    FixedText<4096 + 16> aside;
    if (!aside.assign(path) || !aside.append(".unreadable")) return fail(Error::WriteFailed);
    Status moved = files.moveReplacing(path, aside.c_str());
    // A missing file leaves nothing to save; any other failure keeps the guard armed, so a retry
    // moves first.
    if (!moved && moved.error() != Error::NotFound) return fail(Error::WriteFailed);
    unreadable_ = false;
  }
  return files.replaceFile(path, bytes);
}

}  // namespace vell
