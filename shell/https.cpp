/*
 * Makes GET requests over WinHTTP and turns them into whole documents in memory or a checked
 * package on disk. httpsGet opens the handles and returns the status, BodyReader then reads the
 * body against a deadline, and the caller closes the handles whatever happened.
 * downloadUpdatePackage takes a lock file, reuses a package that already matches, or streams a new
 * one into a part file that gets its final name only after size and SHA-256 agree.
 * openUpdatePackage repeats that check before opening anything. The market catalog goes straight
 * into a shared buffer, and an atomic state tells when it may be read.
 */
#include "shell/https.h"

#include <shellapi.h>

#include <algorithm>
#include <cwchar>

#include "common/crypto.h"
#include "common/system_library_windows.h"
#include "shell/platform.h"

#ifndef VELL_RELEASE_HOST_TEXT
#error "VELL_RELEASE_HOST_TEXT is set by the build"
#endif
#ifndef VELL_DOCS_HOST_TEXT
#error "VELL_DOCS_HOST_TEXT is set by the build"
#endif

namespace vell {
namespace {

constexpr int kResolveTimeoutMs = 10000;
constexpr int kConnectTimeoutMs = 10000;
constexpr int kSendTimeoutMs = 15000;
constexpr int kReceiveTimeoutMs = 15000;
// Sizes in UTF-16 units; a path or host that does not fit makes the request fail rather than being
// cut.
constexpr std::size_t kPathUnits = 512;
constexpr std::size_t kHostUnits = 256;
constexpr DWORD kPackagePiece = 32768;
constexpr char kCatalogDocument[] = "/plugin-market/catalog.json";

// WinHTTP, loaded by the first request (on the update or catalog thread)
// rather than by the loader, whose work for winhttp.dll and the DLLs it
// brings would delay every first window.
#define VELL_WINHTTP_FUNCTIONS(X)             \
  X(open, WinHttpOpen)                        \
  X(connect, WinHttpConnect)                  \
  X(openRequest, WinHttpOpenRequest)          \
  X(setOption, WinHttpSetOption)              \
  X(setTimeouts, WinHttpSetTimeouts)          \
  X(sendRequest, WinHttpSendRequest)          \
  X(receiveResponse, WinHttpReceiveResponse)  \
  X(queryHeaders, WinHttpQueryHeaders)        \
  X(readData, WinHttpReadData)                \
  X(closeHandle, WinHttpCloseHandle)
VELL_SYSTEM_FUNCTIONS(WinHttpFunctions, VELL_WINHTTP_FUNCTIONS)
#undef VELL_WINHTTP_FUNCTIONS

const LoadedFunctions<WinHttpFunctions>& winHttp() {
  // Loaded once, on first use. A failed load is kept too, so later requests fail without another
  // try.
  static const auto functions = loadSystemFunctions<WinHttpFunctions>(L"winhttp.dll");
  return functions;
}

// The body's announced length: absent (a chunked body), or a plain decimal.
struct ContentLength {
  bool known = false;
  bool malformed = false;
  std::uint64_t bytes = 0;
};

// Tells three cases apart: no header (neither flag set), a usable number (known), and anything
// else (malformed). A header too long for the buffer is malformed, since its error is not the one
// for a missing header.
ContentLength queryContentLength(HINTERNET request) {
  ContentLength result;
  wchar_t text[32];
  DWORD size = sizeof text;
  if (!winHttp().queryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    result.malformed = GetLastError() != ERROR_WINHTTP_HEADER_NOT_FOUND;
    return result;
  }
  // On success WinHTTP gives the size in bytes without the terminator, so "1200" arrives as 8
  // bytes and 4 units.
  const std::size_t units = size / sizeof(wchar_t);
  result.known = true;
  // Nineteen digits are at most 9,999,999,999,999,999,999, below the 64-bit limit of about 1.8 *
  // 10^19, so the sum below cannot overflow.
  result.malformed = units == 0 || units > 19;
  for (std::size_t i = 0; i < units && !result.malformed; ++i) {
    if (text[i] < L'0' || text[i] > L'9') result.malformed = true;
    result.bytes = result.bytes * 10 + static_cast<std::uint64_t>(text[i] - L'0');
  }
  return result;
}

// Reads a response body piece by piece. Each read waits at most for the time
// left before the deadline (never more than the receive time-out), and none
// starts once it has passed. The end of a body with a Content-Length counts
// only when every announced byte arrived.
class BodyReader {
 public:
  enum class Piece { Data, End, Failed };

  // The deadline is a point on the tickMs clock, not a duration. The length is asked for here, so
  // the response must have been received already.
  BodyReader(HINTERNET request, std::uint64_t deadline)
      : request_(request), deadline_(deadline), announced_(queryContentLength(request)) {}

  Piece read(void* out, DWORD capacity, DWORD& got) {
    got = 0;
    // The constructor cannot report a bad Content-Length, so the first read does.
    if (announced_.malformed) return Piece::Failed;
    const std::uint64_t now = tickMs();
    if (now >= deadline_) return Piece::Failed;
    // With 8000 ms left the read waits at most 8000 ms; with 25000 ms left, 15000. The minimum
    // also keeps the value within an int.
    const int wait = static_cast<int>(std::min<std::uint64_t>(kReceiveTimeoutMs, deadline_ - now));
    // WinHTTP takes a receive time-out of 0 as no limit at all, hence the floor of 1 ms.
    if (!winHttp().setTimeouts(request_, kResolveTimeoutMs, kConnectTimeoutMs, kSendTimeoutMs, std::max(wait, 1))) {
      return Piece::Failed;
    }
    if (!winHttp().readData(request_, out, capacity, &got)) return Piece::Failed;
    // A read of 0 bytes marks the end. With 1000 bytes announced and 600 received it is a failure;
    // without an announced length any total is accepted.
    if (got == 0) return announced_.known && total_ != announced_.bytes ? Piece::Failed : Piece::End;
    total_ += got;
    return Piece::Data;
  }

 private:
  HINTERNET request_;
  std::uint64_t deadline_;
  ContentLength announced_;
  std::uint64_t total_ = 0;
};

bool hostToWide(const char* host, wchar_t (&out)[kHostUnits]) {
  return host != nullptr && host[0] != '\0' && utf8ToWide(host, out, kHostUnits);
}

// Junctions and symbolic links are reparse points and do not count, so the folder is really at the
// path that names it.
bool isPlainDirectory(const wchar_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// Neither a directory nor a reparse point; false when missing.
bool isPlainFile(const wchar_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

const wchar_t* packageName(std::uint8_t portable) {
  return portable ? L"VellBrowser-Portable-win-x64.zip" : L"VellBrowser-Installer-win-x64.exe";
}

// All four lie in the updates folder: the finished package, the download in progress and the lock
// file.
struct UpdatePaths {
  wchar_t folder[2048];
  wchar_t package[2048];
  wchar_t part[2048];
  wchar_t lock[2048];
};

bool resolveUpdatePaths(std::uint8_t portable, UpdatePaths& paths) {
  return getUpdatesDir(paths.folder) && joinPathWide(paths.package, 2048, paths.folder, packageName(portable)) &&
         joinPathWide(paths.part, 2048, paths.folder, L"update.part") &&
         joinPathWide(paths.lock, 2048, paths.folder, L"download.lock");
}

bool writeWhole(HANDLE file, const std::uint8_t* bytes, DWORD length) {
  DWORD written = 0;
  return WriteFile(file, bytes, length, &written, nullptr) && written == length;
}

// Removes a leftover update.part; false when something else stands there.
bool removeOldPart(const wchar_t* part) {
  const DWORD attributes = GetFileAttributesW(part);
  // Only a missing file counts as nothing to remove; any other error stops the download.
  if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError() == ERROR_FILE_NOT_FOUND;
  return isPlainFile(part) && DeleteFileW(part);
}

// Steps 4 and 5 of a download, with the lock held.
bool downloadIntoPart(const UpdatePaths& paths, const char* serverPath, std::uint64_t expectedSize,
                      const std::uint8_t (&expected)[32]) {
  if (!removeOldPart(paths.part)) return false;
  // CREATE_NEW fails if a file has appeared since the removal, so the download starts in a file of
  // its own.
  HANDLE part = CreateFileW(paths.part, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (part == INVALID_HANDLE_VALUE) return false;
  const bool streamed = streamPackageDownload(serverPath, part, expectedSize, HttpsTuning{});
  // The handle shares nothing, so it must be closed before the file can be opened for the check
  // and then renamed.
  CloseHandle(part);
  if (streamed && verifyFileSha256(paths.part, expectedSize, expected) &&
      MoveFileExW(paths.part, paths.package, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  // Reached when the transfer, the check or the rename failed. An older package under the final
  // name is left as it was.
  DeleteFileW(paths.part);
  return false;
}

}  // namespace

// Closes the inner handles before the session they came from. The null tests allow a request that
// stopped halfway, even one where WinHTTP did not load, and the reset makes a second call
// harmless.
void closeHttpsRequest(HttpsRequest& request) {
  if (request.request != nullptr) winHttp().closeHandle(request.request);
  if (request.connection != nullptr) winHttp().closeHandle(request.connection);
  if (request.session != nullptr) winHttp().closeHandle(request.session);
  request = HttpsRequest{};
}

const char* releaseHostName() { return VELL_RELEASE_HOST_TEXT; }
const char* docsHostName() { return VELL_DOCS_HOST_TEXT; }

// Each step returns 0 on failure without cleaning up, so callers run closeHttpsRequest on every
// path, including after a 0.
int httpsGet(HttpsRequest& out, const wchar_t* host, const char* path, const HttpsTuning& tuning) {
  wchar_t widePath[kPathUnits];
  if (host == nullptr || host[0] == L'\0' || path == nullptr || path[0] != '/' ||
      !utf8ToWide(path, widePath, kPathUnits) || winHttp().error != SystemLibraryError::None) {
    return 0;
  }
  out.session = winHttp().open(L"VellBrowser Update", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, 0);
  if (out.session == nullptr) return 0;
  // Set on the session, so the connection and request made from it start with these limits;
  // BodyReader later tightens the receive limit on the request.
  if (!winHttp().setTimeouts(out.session, kResolveTimeoutMs, kConnectTimeoutMs, kSendTimeoutMs, kReceiveTimeoutMs)) {
    return 0;
  }
  out.connection = winHttp().connect(out.session, host, tuning.port, 0);
  if (out.connection == nullptr) return 0;
  out.request = winHttp().openRequest(out.connection, L"GET", widePath, nullptr, WINHTTP_NO_REFERER,
                                   WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE);
  if (out.request == nullptr) return 0;
  // Must be set before sending. A redirect then comes back as its own status, such as 302, which
  // callers treat as a failure because they accept only 200.
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  if (!winHttp().setOption(out.request, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy)) return 0;
  if (!winHttp().sendRequest(out.request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !winHttp().receiveResponse(out.request, nullptr)) {
    return 0;
  }
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!winHttp().queryHeaders(out.request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return 0;
  }
  return static_cast<int>(status);
}

int fetchToBuffer(const wchar_t* host, const char* path, char* buffer, std::size_t capacity, std::uint64_t& length,
                  const HttpsTuning& tuning) {
  length = 0;
  HttpsRequest request;
  const int status = httpsGet(request, host, path, tuning);
  if (status != 200) {
    closeHttpsRequest(request);
    return status;
  }
  // The budget starts after the headers have arrived; connecting and waiting for them are bounded
  // by the time-outs in httpsGet instead.
  BodyReader body(request.request, tickMs() + tuning.documentBudgetMs);
  int result = 0;
  for (;;) {
    // The body must be strictly shorter than the buffer.
    if (length >= capacity) break;
    const DWORD room = static_cast<DWORD>(std::min<std::uint64_t>(capacity - length, MAXDWORD));
    DWORD got = 0;
    const BodyReader::Piece piece = body.read(buffer + length, room, got);
    if (piece == BodyReader::Piece::Failed) break;
    if (piece == BodyReader::Piece::End) {
      result = 200;
      break;
    }
    length += got;
  }
  closeHttpsRequest(request);
  // The buffer may still hold part of a body; a length of 0 tells the caller to use none of it.
  if (result != 200) length = 0;
  return result;
}

int fetchReleaseDocument(const char* path, char* buffer, std::size_t capacity, std::uint64_t& length) {
  wchar_t host[kHostUnits];
  // Cleared here as well, because an unusable host returns before fetchToBuffer could do it.
  length = 0;
  if (!hostToWide(releaseHostName(), host)) return 0;
  return fetchToBuffer(host, path, buffer, capacity, length, HttpsTuning{});
}

bool downloadCatalogDocument(char* buffer, std::size_t capacity, std::uint64_t& length) {
  wchar_t host[kHostUnits];
  length = 0;
  if (!hostToWide(docsHostName(), host)) return false;
  return fetchToBuffer(host, kCatalogDocument, buffer, capacity, length, HttpsTuning{}) == 200;
}

MarketCatalog& marketCatalog() {
  static MarketCatalog catalog;
  return catalog;
}

void fetchMarketCatalog() {
  MarketCatalog& catalog = marketCatalog();
  std::uint64_t length = 0;
  // Writes into the shared text directly, so a reader must leave it alone until the state is
  // Ready. The text has no terminator and needs the length.
  if (downloadCatalogDocument(catalog.text, kCatalogCapacity, length)) {
    catalog.length.store(length, std::memory_order_release);
    catalog.state.store(static_cast<std::uint8_t>(CatalogState::Ready), std::memory_order_release);
  } else {
    catalog.state.store(static_cast<std::uint8_t>(CatalogState::Failed), std::memory_order_release);
  }
}

// Creates only the last folder; the profile must exist already. On each failure the output is
// emptied, so no half-built path remains in it.
bool getUpdatesDir(wchar_t (&out)[2048]) {
  wchar_t profile[2048];
  out[0] = L'\0';
  const char* profileDir = getProfileDir();
  if (profileDir == nullptr || profileDir[0] == '\0' || !utf8ToWide(profileDir, profile, 2048) ||
      !isPlainDirectory(profile) || !joinPathWide(out, 2048, profile, L"updates")) {
    out[0] = L'\0';
    return false;
  }
  if (!CreateDirectoryW(out, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    out[0] = L'\0';
    return false;
  }
  // ERROR_ALREADY_EXISTS also comes when a file or a link has that name, so what stands there is
  // checked once more.
  if (!isPlainDirectory(out)) {
    out[0] = L'\0';
    return false;
  }
  return true;
}

// Compares the size first, which spares hashing a file that cannot match, then hashes it in pieces
// of 32 KiB. A missing file, a read error or a failed hash gives false.
bool verifyFileSha256(const wchar_t* path, std::uint64_t expectedSize, const std::uint8_t (&expected)[32]) {
  if (path == nullptr || !isPlainFile(path)) return false;
  // Sharing only reads keeps others from opening the file for writing while it is hashed. A
  // reparse point would be opened itself, not followed.
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  bool ok = GetFileSizeEx(file, &size) && static_cast<std::uint64_t>(size.QuadPart) == expectedSize;
  Sha256Stream hash;
  std::uint8_t piece[32768];
  while (ok) {
    DWORD got = 0;
    if (!ReadFile(file, piece, sizeof piece, &got, nullptr)) ok = false;
    else if (got == 0) break;
    else hash.update(piece, got);
  }
  CloseHandle(file);
  auto digest = hash.finish();
  return ok && digest.ok() && constantTimeEquals(digest->data(), expected, 32);
}

// Writes to the caller's handle and leaves it open. On failure the file may hold part of the
// package, which the caller has to remove.
bool streamPackageDownload(const char* path, HANDLE file, std::uint64_t expectedSize, const HttpsTuning& tuning) {
  wchar_t host[kHostUnits];
  if (!hostToWide(releaseHostName(), host)) return false;
  HttpsRequest request;
  if (httpsGet(request, host, path, tuning) != 200) {
    closeHttpsRequest(request);
    return false;
  }
  BodyReader body(request.request, tickMs() + tuning.packageBudgetMs);
  std::uint8_t piece[kPackagePiece];
  std::uint64_t total = 0;
  bool ended = false;
  for (;;) {
    DWORD got = 0;
    const BodyReader::Piece read = body.read(piece, kPackagePiece, got);
    if (read == BodyReader::Piece::Failed) break;
    if (read == BodyReader::Piece::End) {
      ended = true;
      break;
    }
    // The total never exceeds expectedSize, so the subtraction cannot wrap. With 100000 bytes
    // expected and 98304 written, 1696 remain; a piece of 2000 stops the download before it is
    // written.
    if (got > expectedSize - total || !writeWhole(file, piece, got)) break;
    total += got;
  }
  closeHttpsRequest(request);
  // Needs a proper end, the exact size and a successful flush; a body that ends early fails even
  // when no length was announced.
  return ended && total == expectedSize && FlushFileBuffers(file);
}

bool downloadUpdatePackage(const char* serverPath, std::uint8_t portable, std::uint64_t expectedSize,
                           const std::uint8_t (&expected)[32]) {
  UpdatePaths paths;
  if (!resolveUpdatePaths(portable, paths)) return false;
  // Opened without sharing, so a second download fails at once instead of waiting. The lock is the
  // open handle, not the file: the file stays behind, and Windows frees the lock even if the
  // process ends early.
  HANDLE lock = CreateFileW(paths.lock, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (lock == INVALID_HANDLE_VALUE) return false;
  // The check runs under the lock, and a package that already matches is not downloaded again.
  const bool ready = verifyFileSha256(paths.package, expectedSize, expected) ||
                     downloadIntoPart(paths, serverPath, expectedSize, expected);
  CloseHandle(lock);
  return ready;
}

bool openUpdatePackage(std::uint8_t portable, std::uint64_t expectedSize, const std::uint8_t (&expected)[32]) {
  UpdatePaths paths;
  if (!resolveUpdatePaths(portable, paths) || !verifyFileSha256(paths.package, expectedSize, expected)) return false;
  // The portable package is an archive, so its folder is opened; the installer itself is started.
  const wchar_t* target = portable ? paths.folder : paths.package;
  const HINSTANCE result = ShellExecuteW(nullptr, L"open", target, nullptr, paths.folder, SW_SHOWNORMAL);
  // ShellExecuteW reports success as a value above 32; lower ones are error codes.
  return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace vell
