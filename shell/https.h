// The browser's own HTTPS requests over WinHTTP: the update check and the
// update package from the release server, and the market catalog from the
// documentation server. Everything here runs on the catalog or update thread
// except openUpdatePackage, which runs on the user-interface thread.
//
// Transfers are bounded by their deadline: no read is started once the time
// is up, and each read waits at most for the time left. A body shorter than
// its announced Content-Length is a failed transfer, never a whole one.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vell {

// The three handles of one request, closed by the caller (closeHttpsRequest).
struct HttpsRequest {
  HINTERNET session = nullptr;
  HINTERNET connection = nullptr;
  HINTERNET request = nullptr;
};
void closeHttpsRequest(HttpsRequest& request);

// The server port and the transfers' time budgets. The program's transfers
// use these defaults; tests pass their own.
struct HttpsTuning {
  std::uint16_t port = 443;
  std::uint64_t documentBudgetMs = 30000;  // fetchToBuffer, from the response on
  std::uint64_t packageBudgetMs = 120000;  // streamPackageDownload, from the response on
};

// The servers, from the build settings; an empty host makes every request fail.
const char* releaseHostName();
const char* docsHostName();

// HTTP status of a GET of `path` (which begins with "/"), redirects not
// followed; 0 on any failure. The handles made so far stay in `out`.
int httpsGet(HttpsRequest& out, const wchar_t* host, const char* path, const HttpsTuning& tuning);

// 200 only with the whole body read into `buffer` and strictly shorter than
// `capacity`; another status as received; 0 on failure. Not terminated.
int fetchToBuffer(const wchar_t* host, const char* path, char* buffer, std::size_t capacity, std::uint64_t& length,
                  const HttpsTuning& tuning);
int fetchReleaseDocument(const char* path, char* buffer, std::size_t capacity, std::uint64_t& length);
bool downloadCatalogDocument(char* buffer, std::size_t capacity, std::uint64_t& length);

// The market catalog hand-over: the thread writes text and length, then the
// state (release); the user-interface thread reads the state (acquire) first.
enum class CatalogState : std::uint8_t { NotFetched = 0, Fetching = 1, Ready = 2, Failed = 3 };
inline constexpr std::size_t kCatalogCapacity = 32768;
struct MarketCatalog {
  char text[kCatalogCapacity];
  std::atomic<std::uint64_t> length{0};
  std::atomic<std::uint8_t> state{0};
};
MarketCatalog& marketCatalog();
// The catalog thread's body.
void fetchMarketCatalog();

// The profile's `updates` folder (created when missing); false when the
// profile or the folder is not a plain directory.
bool getUpdatesDir(wchar_t (&out)[2048]);
bool verifyFileSha256(const wchar_t* path, std::uint64_t expectedSize, const std::uint8_t (&expected)[32]);
bool streamPackageDownload(const char* path, HANDLE file, std::uint64_t expectedSize, const HttpsTuning& tuning);
// True when the verified package is in the updates folder afterwards.
bool downloadUpdatePackage(const char* serverPath, std::uint8_t portable, std::uint64_t expectedSize,
                           const std::uint8_t (&expected)[32]);
// Verifies the package again and hands it to the shell to open.
bool openUpdatePackage(std::uint8_t portable, std::uint64_t expectedSize, const std::uint8_t (&expected)[32]);

}  // namespace vell
