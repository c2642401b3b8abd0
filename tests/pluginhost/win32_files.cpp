// Test-only Win32 file access: enough of FileAccess to read the fixture tree
// under Wine.
#include <windows.h>

#include <string>

#include "common/utf.h"
#include "tests/pluginhost/platform_files.h"

namespace vell::test {
namespace {

// Reads, replaces, moves and lists files for the tests through the wide Win32 calls. Each path
// comes in as UTF-8 and is converted first; one that can't be converted fails before the disk is
// touched. Win32 failures are reduced to the few Error values of FileAccess. Callers get the one
// shared instance from platformFiles and build paths to their fixtures with fixturePath.
bool widen(const char* path, WidePathBuffer& out) { return out.assign(path).ok(); }
// The cast relies on wchar_t having 16 bits on Windows.
const wchar_t* wide(const WidePathBuffer& buffer) { return reinterpret_cast<const wchar_t*>(buffer.units); }

class Win32TestFiles final : public FileAccess {
 public:
  Result<std::size_t> readWholeFile(const char* path, char* buffer, std::size_t capacity) override {
    WidePathBuffer name;
    if (!widen(path, name)) return fail(Error::IOError);
    HANDLE file = CreateFileW(wide(name), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      return fail(error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Error::NotFound : Error::IOError);
    }
    LARGE_INTEGER size;
    Result<std::size_t> result = fail(Error::IOError);
    if (GetFileSizeEx(file, &size)) {
      // A file as large as the buffer is refused too, because the terminating zero needs a byte:
      // with a capacity of 100, 99 bytes is the most that fits.
      if (static_cast<unsigned long long>(size.QuadPart) >= capacity) {
        result = fail(Error::TooLarge);
      } else {
        DWORD read = 0;
        if (ReadFile(file, buffer, static_cast<DWORD>(size.QuadPart), &read, nullptr) &&
            read == static_cast<DWORD>(size.QuadPart)) {
          buffer[read] = '\0';
          result = static_cast<std::size_t>(read);
        }
      }
    }
    CloseHandle(file);
    return result;
  }

  Status replaceFile(const char* path, std::string_view bytes) override {
    // The temporary file lies beside the target, so the final move stays on one volume. The
    // process id keeps two processes from writing to the same one.
    std::string temporary = std::string(path) + "." + std::to_string(GetCurrentProcessId()) + ".tmp";
    WidePathBuffer name, target;
    if (!widen(temporary.c_str(), name) || !widen(path, target)) return fail(Error::WriteFailed);
    HANDLE file = CreateFileW(wide(name), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return fail(Error::WriteFailed);
    DWORD written = 0;
    bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size() && FlushFileBuffers(file);
    // Must come before the move: the file was opened without sharing, so an open handle would
    // block the rename.
    CloseHandle(file);
    if (!ok || !MoveFileExW(wide(name), wide(target), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      DeleteFileW(wide(name));
      return fail(Error::WriteFailed);
    }
    return {};
  }

  Status moveReplacing(const char* from, const char* to) override {
    WidePathBuffer source, target;
    if (!widen(from, source) || !widen(to, target)) return fail(Error::WriteFailed);
    if (MoveFileExW(wide(source), wide(target), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
    // Unlike in readWholeFile, a missing folder counts as WriteFailed here; only a missing file
    // gives NotFound.
    return fail(GetLastError() == ERROR_FILE_NOT_FOUND ? Error::NotFound : Error::WriteFailed);
  }

  std::size_t listSubfolders(const char* path, char* cells, std::size_t cellSize, std::size_t max) override {
    WidePathBuffer pattern;
    if (cells == nullptr || cellSize == 0 || !widen((std::string(path) + "\\*").c_str(), pattern)) return 0;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(wide(pattern), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    std::size_t count = 0;
    do {
      // Skips plain files, links to other folders and names with a leading dot, which covers \".\"
      // and \"..\" as well.
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
          (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || found.cFileName[0] == L'.') {
        continue;
      }
      std::u16string_view name(reinterpret_cast<const char16_t*>(found.cFileName));
      char* cell = cells + count * cellSize;
      auto length = utf16ToUtf8(name, cell, cellSize - 1);
      // A name that can't be converted or doesn't fit is left out. The count stays put, so the
      // next name reuses the cell and the list has no gaps.
      if (!length) continue;
      cell[*length] = '\0';
      ++count;
    } while (count < max && FindNextFileW(search, &found));
    FindClose(search);
    return count;
  }
};

}  // namespace

FileAccess& platformFiles() {
  static Win32TestFiles files;
  return files;
}

std::string fixturePath(const std::string& relative) {
  // Wine maps drive Z: to the root of the Unix file system, so a Unix path becomes a Windows one
  // by adding the drive and turning the slashes.
  std::string path = std::string("Z:") + VELL_PLUGINHOST_FIXTURES + "/" + relative;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

}  // namespace vell::test
