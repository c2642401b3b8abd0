// Arbitrary sources through the Lua sandbox: compiled, then run with a page
// address. A run never crashes, returns -1 or 0 to 32 operations whose texts
// keep their limits, and leaves a NUL-terminated message.
// With VELL_FUZZ_MAX_RUN_MS set, a script whose run used more processor time
// than that aborts (the time budget is 50 ms; long runs use 100), and each
// new slowest run is printed. Processor time, not wall time: the sandbox
// stops scripts by wall time, which is never shorter, and a busy machine
// must not fail the run; for the same reason a slow run is tried twice more
// and counts only when every try is slow. VELL_FUZZ_SLOWEST_INPUT names a
// file that keeps the slowest input so far.
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "luasandbox/lua_sandbox.h"

namespace {

double clockMs(clockid_t clock) {
  timespec now;
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double threadMs() { return clockMs(CLOCK_THREAD_CPUTIME_ID); }
double wallMs() { return clockMs(CLOCK_MONOTONIC); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char* const limitText = std::getenv("VELL_FUZZ_MAX_RUN_MS");
  static const double maxRunMs = limitText != nullptr ? std::atof(limitText) : 0;
  static double slowestMs = 0;
  const std::string source(reinterpret_cast<const char*>(data), size);  // cut at a NUL like the registry's text

  char message[160];
  vell::checkUserscript(source.c_str(), message, sizeof message);
  if (std::memchr(message, '\0', sizeof message) == nullptr) std::abort();

  vell::DomOperation operations[vell::kMaxDomOperations];
  double elapsedMs = 0;
  double elapsedWallMs = 0;
  int count = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const double start = threadMs();
    const double wallStart = wallMs();
    count = vell::runUserscript(source.c_str(), "https://example.com/docs/a?x#y", operations, message,
                                sizeof message);
    const double ms = threadMs() - start;
    if (attempt == 0 || ms < elapsedMs) {
      elapsedMs = ms;
      elapsedWallMs = wallMs() - wallStart;
    }
    if (maxRunMs <= 0 || elapsedMs <= maxRunMs) break;
  }
  if (maxRunMs > 0) {
    if (elapsedMs > slowestMs) {
      slowestMs = elapsedMs;
      std::fprintf(stderr, "slowest run %.2f ms (wall %.2f ms): %s\n", elapsedMs, elapsedWallMs, message);
      static const char* const slowestPath = std::getenv("VELL_FUZZ_SLOWEST_INPUT");
      if (slowestPath != nullptr) {
        if (std::FILE* file = std::fopen(slowestPath, "wb")) {
          std::fwrite(data, 1, size, file);
          std::fclose(file);
        }
      }
    }
    if (elapsedMs > maxRunMs) std::abort();
  }
  if (count < -1 || count > static_cast<int>(vell::kMaxDomOperations)) std::abort();
  if (std::memchr(message, '\0', sizeof message) == nullptr) std::abort();
  if ((count >= 0) != (message[0] == '\0')) std::abort();
  for (int i = 0; i < count; ++i) {
    const vell::DomOperation& operation = operations[i];
    const std::size_t selector = strnlen(operation.selector, sizeof operation.selector);
    const std::size_t value = strnlen(operation.value, sizeof operation.value);
    const int kind = static_cast<int>(operation.kind);
    if (kind < 1 || kind > 3 || selector == 0 || selector > 256 || value > 1024) std::abort();
    if (operation.kind == vell::DomOperationKind::Hide && value != 0) std::abort();
    if (operation.kind == vell::DomOperationKind::AddClass && value == 0) std::abort();
  }
  return 0;
}
