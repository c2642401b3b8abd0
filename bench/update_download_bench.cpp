// Download and verification of a 64 MiB update package from the release
// fixture, against a bare WinHTTP read of the same body; median of 5 each.
// Start the fixture first (tests/release/release_fixture.py start ...) and
// pass its state folder:  update_download_bench Z:/path/to/release-fixture
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/crypto.h"
#include "shell/https.h"
#include "shell/platform.h"
#include "shell/shell_state.h"

namespace {

// Both timed transfers request this path, so the two medians cover the same body.
constexpr char kPackagePath[] = "/v1/apps/vell-browser/win-x64-portable/releases/204/download";
// 64 << 20 is 67,108,864 bytes. The generated package, the size passed to the download and the
// total expected of the bare read all come from this one value.
constexpr std::size_t kPackageSize = 64u << 20;

// Takes the samples by value, so sorting leaves the caller's order alone. Five samples give index
// 5 / 2 = 2, the middle one.
double medianMs(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// Counts the body's bytes and throws them away. A successful read of zero bytes marks the end; a
// status other than 200 skips the loop, but the request is still closed.
bool bareRead(const wchar_t* host, std::uint64_t& total) {
  vell::HttpsRequest request;
  total = 0;
  bool ok = vell::httpsGet(request, host, kPackagePath, vell::HttpsTuning{}) == 200;
  static std::uint8_t piece[32768];
  while (ok) {
    DWORD got = 0;
    if (!WinHttpReadData(request.request, piece, sizeof piece, &got)) ok = false;
    else if (got == 0) break;
    else total += got;
  }
  vell::closeHttpsRequest(request);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: update_download_bench FIXTURE_STATE_FOLDER\n");
    return 2;
  }
  const std::string state = argv[1];
  std::string package(kPackageSize, '\0');
  // A repeatable pattern: i = 42 gives 5502 >> 7 = 42, while i = 43 gives 5633 >> 7 = 44, so the
  // values drift against the index instead of repeating every 256 bytes.
  for (std::size_t i = 0; i < package.size(); ++i) package[i] = static_cast<char>((i * 131) >> 7);
  FILE* file = std::fopen((state + "/package").c_str(), "wb");
  if (file == nullptr || std::fwrite(package.data(), 1, package.size(), file) != package.size()) return 1;
  std::fclose(file);
  std::uint8_t digest[32];
  auto computed = vell::sha256(package);
  if (!computed) return 1;
  std::copy(computed->begin(), computed->end(), digest);

  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  const std::string profile = std::string(temp) + "vell-update-bench";
  CreateDirectoryA(profile.c_str(), nullptr);
  vell::shellState().profileDir.assign(profile);
  const std::string final = profile + "\\updates\\VellBrowser-Portable-win-x64.zip";

  wchar_t host[256];
  vell::utf8ToWide(vell::releaseHostName(), host, 256);
  std::vector<double> downloads, reads;
  for (int run = 0; run < 5; ++run) {
    // Removes the package of the previous run before the clock starts. On a first run there may be
    // no file, so the result is ignored.
    DeleteFileA(final.c_str());
    const std::uint64_t start = GetTickCount64();
    if (!vell::downloadUpdatePackage(kPackagePath, 1, kPackageSize, digest)) {
      std::fprintf(stderr, "update_download_bench: the download failed\n");
      return 1;
    }
    downloads.push_back(static_cast<double>(GetTickCount64() - start));
    std::uint64_t total = 0;
    const std::uint64_t readStart = GetTickCount64();
    // A short body ends the benchmark, since it would otherwise count as a fast read.
    if (!bareRead(host, total) || total != kPackageSize) return 1;
    reads.push_back(static_cast<double>(GetTickCount64() - readStart));
  }
  DeleteFileA(final.c_str());
  const double download = medianMs(downloads);
  const double read = medianMs(reads);
  // The tick clock advances in steps of several milliseconds and can show 0 for a quick read, so
  // the divisor is held at 1 or more.
  std::printf("package_bytes=%zu download_verify_median_ms=%.0f bare_read_median_ms=%.0f ratio=%.2f\n", kPackageSize,
              download, read, download / std::max(read, 1.0));
  return 0;
}
