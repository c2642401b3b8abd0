// Wall time of hostile userscripts (each must stop near the time budget) and
// of ordinary ones. Not a test: prints one table row per script.
//   lua_sandbox_bench [repetitions]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_table.h"
#include "luasandbox/lua_sandbox.h"

namespace {

// The source is an owned string because several scripts are put together at run time, while the
// names are literals.
struct Script {
  const char* name;
  std::string source;
};

// A string of 2^doublings bytes built from `seed` without the string library.
std::string longString(const char* seed, int doublings = 18) {
  // Three doublings take a one-byte seed to 2, 4 and 8 bytes; the default 18 gives 262,144. The
  // seed goes between Lua quotes as it is, so "\\0" arrives as the escape \0, a single NUL byte.
  return std::string("local s = '") + seed + "' for i = 1, " + std::to_string(doublings) + " do s = s .. s end\n";
}

// Each move appends the table to itself, so 13 moves take it from 1 to 8,192 elements. The first
// 64 then become 63 down to 0, which leaves the sort something to reorder. All elements are
// numbers, so sort and concat accept them.
std::string eightKiloTable() {
  return "local t = {8192} while #t < 8192 do table.move(t, 1, #t, #t + 1) end\n"
         "for i = 1, 64 do t[i] = 64 - i end\n";
}

// Times the sandbox call alone and returns the outcome through both pointers, which must not be
// null.
double runMs(const std::string& source, int* result, std::string* error) {
  vell::DomOperation operations[vell::kMaxDomOperations];
  char message[160];
  const auto start = std::chrono::steady_clock::now();
  *result = vell::runUserscript(source.c_str(), "https://example.com/docs/a", operations, message, sizeof message);
  // Read before the message is copied, so the copy is not timed.
  const auto end = std::chrono::steady_clock::now();
  *error = message;
  return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number gives 0; the loops then run no script and the rows show 0.
  const int repetitions = argc > 1 ? std::atoi(argv[1]) : 5;
  const Script hostile[] = {
      {"endless loop", "while true do end"},
      {"move 2^53 elements", "table.move({},1,2^53,2)"},
      {"sort 8,192 elements forever", eightKiloTable() + "while true do table.sort(t) end"},
      {"sort 8,192 long strings", longString("x", 15) + "local t = {s} while #t < 8192 do table.move(t, 1, #t, #t + 1) end "
                                                    "t[1] = s .. 'y' table.sort(t)"},
      {"compare NUL strings forever", longString("\\0") + "while true do local x = s < s end"},
      {"utf8.len forever", longString("x") + "local f = utf8.len while true do f(s) end"},
      {"concat forever", eightKiloTable() + "while true do table.concat(t, ',') end"},
      {"allocation bomb", "local s = 'x' while true do s = s .. s end"},
      {"table bomb", "local t = {1} while true do table.move(t, 1, #t, #t + 1) end"},
      {"garbage churn", "local keep = {} for i = 1, 3000 do keep[i] = {i} end while true do local g = {1, 2, 3} end"},
  };
  for (const Script& script : hostile) {
    double worst = 0;
    int result = 0;
    std::string error;
    for (int i = 0; i < repetitions; ++i) {
      const double ms = runMs(script.source, &result, &error);
      // Keeps the slowest run, not the median, because the time budget has to hold for every run.
      // The result and error printed below come from the last repetition.
      if (ms > worst) worst = ms;
    }
    // Every hostile script must be stopped: its message goes to the error stream.
    std::fprintf(stderr, "%s: result %d %s\n", script.name, result, error.c_str());
    vell::bench::printRow(script.name, worst, "ms (worst)");
  }

  // Sixteen ordinary scripts, as at one page finish.
  const std::string ordinary =
      "local url = vell.page.url\n"
      "for i = 1, 8 do vell.dom.addClass('.item' .. i, 'seen') end\n"
      "vell.dom.setText('h1', 'Docs: ' .. url)\n"
      "vell.dom.hide('.banner')\n";
  double worst = 0;
  for (int i = 0; i < repetitions; ++i) {
    // One clock spans all sixteen scripts, so the row shows the cost of the whole batch; the times
    // returned by runMs are ignored.
    const auto start = std::chrono::steady_clock::now();
    for (int script = 0; script < 16; ++script) {
      int result = 0;
      std::string error;
      runMs(ordinary, &result, &error);
      // Ten is the number of DOM calls in the script: eight addClass, one setText and one hide.
      // Another result means that a script did not run to its end.
      if (result != 10) std::fprintf(stderr, "ordinary script failed: %s\n", error.c_str());
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (ms > worst) worst = ms;
  }
  vell::bench::printRow("16 ordinary scripts", worst, "ms (worst)");
  return 0;
}
