// Whole-file reads, appends, atomic replacement, saved pages and folder
// listing, and the file-access interface built on them.
#include <objbase.h>

#include <cstring>

#include "shell/platform.h"
#include "shell/platform_rules.h"

namespace vell {
namespace {

// A handle that closes itself.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() { close(); }
  // Copying is forbidden because two owners would close the same handle twice.
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  // Lets writers see a failure to close, which the destructor ignores. The handle is marked
  // invalid afterwards, so a second call or the destructor does nothing and reports true.
  bool close() {
    if (!valid()) return true;
    BOOL closed = CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return closed != FALSE;
  }

 private:
  HANDLE handle_;
};

bool isMissingFileError(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// WriteFile takes a 32-bit count, so larger lengths are refused rather than cut. A short write
// counts as failure; zero bytes succeed without a call.
bool writeAll(HANDLE file, const void* bytes, std::size_t length) {
  if (length > MAXDWORD) return false;
  DWORD written = 0;
  if (length == 0) return true;
  return WriteFile(file, bytes, static_cast<DWORD>(length), &written, nullptr) && written == length;
}

// The one whole-file read. `noLink` refuses a reparse point at the file or
// its folder. A file of `capacity` bytes or more is TooLarge.
Result<std::size_t> readInto(const wchar_t* path, char* buffer, std::size_t capacity, bool noLink) {
  // Checks the folder that directly holds the file: for "C:\a\b.txt" that is "C:\a". Folders
  // further up are not examined. The path must fit in kWideUnits, as the copy into `folder` relies
  // on it.
  if (noLink) {
    const wchar_t* slash = std::wcsrchr(path, L'\\');
    if (slash == nullptr) return fail(Error::InvalidParams);
    wchar_t folder[kWideUnits];
    std::size_t folderLength = static_cast<std::size_t>(slash - path);
    std::memcpy(folder, path, folderLength * sizeof(wchar_t));
    folder[folderLength] = L'\0';
    DWORD attributes = GetFileAttributesW(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return fail(Error::IOError);
  }
  // With this flag a link is opened itself instead of being followed, so the attribute check below
  // can see it.
  DWORD flags = FILE_ATTRIBUTE_NORMAL | (noLink ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  // Sharing for reading alone makes the open fail while another handle has the file open for
  // writing, and keeps new writers out during the read, so the size taken below stays true.
  FileHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, flags, nullptr));
  if (!file.valid()) return fail(isMissingFileError(GetLastError()) ? Error::NotFound : Error::IOError);
  if (noLink) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file.get(), &information)) return fail(Error::IOError);
    if (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) return fail(Error::IOError);
  }
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0) return fail(Error::IOError);
  // One byte is kept for the terminator: a capacity of 1024 accepts files of up to 1023 bytes.
  if (static_cast<std::uint64_t>(size.QuadPart) >= capacity) return fail(Error::TooLarge);
  if (size.QuadPart > MAXDWORD) return fail(Error::TooLarge);
  DWORD wanted = static_cast<DWORD>(size.QuadPart);
  DWORD got = 0;
  // An empty file skips the read and becomes an empty string with length 0.
  if (wanted > 0 && (!ReadFile(file.get(), buffer, wanted, &got, nullptr) || got != wanted)) return fail(Error::IOError);
  buffer[wanted] = '\0';
  return static_cast<std::size_t>(wanted);
}

// Serves callers who get just true or false and a C string. The buffer is emptied first and again
// after a failed read, so no partial text remains.
bool readWholeFileChecked(const char* path, char* buffer, std::size_t capacity, bool noLink) {
  if (capacity < 2 || buffer == nullptr) return false;
  buffer[0] = '\0';
  wchar_t widePath[kWideUnits];
  if (!utf8ToWide(path, widePath, kWideUnits)) return false;
  auto length = readInto(widePath, buffer, capacity, noLink);
  if (!length) { buffer[0] = '\0'; return false; }
  // A zero byte inside the file would make the C string end early without notice, so such a file
  // is refused.
  if (std::memchr(buffer, '\0', *length) != nullptr) { buffer[0] = '\0'; return false; }
  return true;
}

// Writes the bytes to "<path>.<pid>.tmp", flushes it (so that a power loss
// cannot leave an empty file where the old one was) and moves it over the
// target with write-through. The temporary file is removed on any failure
// after this call created it; the target is untouched then.
bool replaceAtomically(const char* path, const void* bytes, std::size_t length) {
  if (path == nullptr) return false;
  FixedText<4095> temporary;
  // The process id keeps two processes from sharing a temporary file. Calls for the same target
  // within one process use the same name and must not overlap.
  if (!formatTemporaryPath(path, GetCurrentProcessId(), temporary)) return false;
  wchar_t wideTarget[kWideUnits];
  wchar_t wideTemporary[kWideUnits];
  // Both conversions come before the file is created, so a path that is too long leaves nothing
  // behind.
  if (!utf8ToWide(path, wideTarget, kWideUnits) || !utf8ToWide(temporary.c_str(), wideTemporary, kWideUnits)) return false;
  // CREATE_ALWAYS takes over a temporary file left by an earlier run under the same process id.
  FileHandle file(CreateFileW(wideTemporary, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  bool written = writeAll(file.get(), bytes, length) && FlushFileBuffers(file.get());
  // close() stands first so that it runs even after a failed write: the handle does not share
  // deletion, so neither the move nor DeleteFileW would work while it is open.
  if (!file.close() || !written ||
      !MoveFileExW(wideTemporary, wideTarget, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(wideTemporary);
    return false;
  }
  return true;
}

class WindowsFileAccess final : public FileAccess {
 public:
  // Zero bytes inside the file are allowed here, because the result carries the length.
  Result<std::size_t> readWholeFile(const char* path, char* buffer, std::size_t capacity) override {
    if (capacity == 0) return fail(Error::TooLarge);
    wchar_t widePath[kWideUnits];
    if (!utf8ToWide(path, widePath, kWideUnits)) return fail(Error::InvalidParams);
    return readInto(widePath, buffer, capacity, false);
  }

  Result<std::size_t> readWholeFileNoLink(const char* path, char* buffer, std::size_t capacity) override {
    if (capacity == 0) return fail(Error::TooLarge);
    wchar_t widePath[kWideUnits];
    if (!utf8ToWide(path, widePath, kWideUnits)) return fail(Error::InvalidParams);
    auto length = readInto(widePath, buffer, capacity, true);
    if (!length) return length;
    // Unlike readWholeFile above, this read promises text without embedded zeros and reports a
    // separate error for them.
    if (std::memchr(buffer, '\0', *length) != nullptr) return fail(Error::InvalidText);
    return length;
  }

  Status replaceFile(const char* path, std::string_view bytes) override {
    if (!replaceAtomically(path, bytes.data(), bytes.size())) return fail(Error::WriteFailed);
    return {};
  }

  // The target is replaced if it exists. A missing source gives NotFound, so callers can tell it
  // from other failures.
  Status moveReplacing(const char* from, const char* to) override {
    wchar_t wideFrom[kWideUnits];
    wchar_t wideTo[kWideUnits];
    if (!utf8ToWide(from, wideFrom, kWideUnits) || !utf8ToWide(to, wideTo, kWideUnits)) return fail(Error::WriteFailed);
    if (MoveFileExW(wideFrom, wideTo, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
    return fail(isMissingFileError(GetLastError()) ? Error::NotFound : Error::WriteFailed);
  }

  std::size_t listSubfolders(const char* path, char* cells, std::size_t cellSize, std::size_t max) override {
    // The qualifier is needed: without it the call would find this member again and recurse
    // without end.
    return vell::listSubfolders(path, cells, cellSize, max);
  }
};

}  // namespace

bool writeTextFile(const char* path, const char* text, DWORD creationDisposition) {
  if (text == nullptr) return false;
  wchar_t widePath[kWideUnits];
  if (!utf8ToWide(path, widePath, kWideUnits)) return false;
  // With append access alone, Windows puts each write at the end of the file. GENERIC_WRITE starts
  // at offset 0, which suits the dispositions that create or empty the file.
  DWORD access = creationDisposition == OPEN_ALWAYS ? FILE_APPEND_DATA : GENERIC_WRITE;
  FileHandle file(CreateFileW(widePath, access, FILE_SHARE_READ, nullptr, creationDisposition, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  bool written = writeAll(file.get(), text, std::strlen(text));
  // The close comes first so that its result counts too, even when the write has failed.
  return file.close() && written;
}

// OPEN_ALWAYS creates a missing file and otherwise keeps what is there.
bool appendToFile(const char* path, const char* text) { return writeTextFile(path, text, OPEN_ALWAYS); }

bool readWholeFile(const char* path, char* buffer, std::size_t capacity) {
  return readWholeFileChecked(path, buffer, capacity, false);
}

bool readWholeFileNoLink(const char* path, char* buffer, std::size_t capacity) {
  return readWholeFileChecked(path, buffer, capacity, true);
}

bool atomicWriteFile(const char* path, const char* text) {
  if (text == nullptr) return false;
  return replaceAtomically(path, text, std::strlen(text));
}

// Writes a complete temporary file beside the target and then renames it, so the target's name
// does not show a half-written page.
bool saveFileAtomic(const char* path, const void* bytes, std::size_t length, std::uint8_t replaceExisting) {
  if (bytes == nullptr || !isSavedPageSizeAllowed(length)) return false;
  wchar_t target[kWideUnits];
  if (!utf8ToWide(path, target, kWideUnits)) return false;
  std::u16string_view targetUnits(reinterpret_cast<const char16_t*>(target), std::wcslen(target));
  if (!leavesRoomForSaveName(targetUnits)) return false;

  GUID guid;
  wchar_t guidText[39];
  // A GUID in braces has 38 characters; with the terminator that makes 39.
  if (FAILED(CoCreateGuid(&guid)) || StringFromGUID2(guid, guidText, 39) != 39) return false;
  wchar_t temporaryName[64];
  // The name takes 11 + 38 + 4 = 53 characters, which fits in 64.
  if (_snwprintf(temporaryName, 64, L".vell-save-%ls.tmp", guidText) < 0) return false;
  temporaryName[63] = L'\0';
  wchar_t folder[kWideUnits];
  // Using the target's own folder keeps both files on one volume, so the move is a rename and not
  // a copy.
  std::size_t folderLength = targetUnits.rfind(u'\\');
  std::memcpy(folder, target, folderLength * sizeof(wchar_t));
  folder[folderLength] = L'\0';
  wchar_t temporary[kWideUnits];
  if (!joinPathWide(temporary, kWideUnits, folder, temporaryName)) return false;

  // CREATE_NEW fails if the name exists, so no other file is overwritten. On that failure nothing
  // is deleted, as the file is not ours.
  FileHandle file(CreateFileW(temporary, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  std::string_view content(static_cast<const char*>(bytes), length);
  // When a byte order mark is needed, the saved file is three bytes longer than `length`. The
  // steps stop at the first failure, and the flush puts the bytes on disk before the rename.
  bool written = (!needsByteOrderMark(content) || writeAll(file.get(), "\xEF\xBB\xBF", 3)) &&
                 writeAll(file.get(), bytes, length) && FlushFileBuffers(file.get());
  // Only the value 1 allows replacement. Otherwise an existing target makes the move fail; it
  // stays as it was and the temporary file is removed.
  DWORD moveFlags = MOVEFILE_WRITE_THROUGH | (replaceExisting == 1 ? MOVEFILE_REPLACE_EXISTING : 0);
  if (!file.close() || !written || !MoveFileExW(temporary, target, moveFlags)) {
    DeleteFileW(temporary);
    return false;
  }
  return true;
}

// Fills `cells` as a row of fixed-size slots, name i starting at i * cellSize: with cells of 260
// bytes, the third name starts at 520. Returns how many slots were filled, and 0 when the folder
// cannot be searched.
std::size_t listSubfolders(const char* folder, char* cells, std::size_t cellSize, std::size_t max) {
  if (cells == nullptr || cellSize == 0 || max == 0) return 0;
  wchar_t wideFolder[kWideUnits];
  wchar_t pattern[kWideUnits];
  if (!utf8ToWide(folder, wideFolder, kWideUnits) || !joinPathWide(pattern, kWideUnits, wideFolder, L"*")) return 0;
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW(pattern, &entry);
  if (search == INVALID_HANDLE_VALUE) return 0;
  std::size_t count = 0;
  do {
    // In this loop `continue` jumps to the condition, so the search still moves on to the next
    // entry.
    if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    // Drops "." and ".." along with any folder whose name begins with a dot.
    if (entry.cFileName[0] == L'.') continue;
    // A name that does not fit its cell is skipped: the count stays, and the next name reuses the
    // slot.
    if (wideToUtf8(entry.cFileName, cells + count * cellSize, cellSize)) ++count;
  } while (count < max && FindNextFileW(search, &entry));
  FindClose(search);
  return count;
}

// The object has no data of its own, so all callers can share this one instance, created at the
// first call.
FileAccess& windowsFileAccess() {
  static WindowsFileAccess instance;
  return instance;
}

}  // namespace vell
