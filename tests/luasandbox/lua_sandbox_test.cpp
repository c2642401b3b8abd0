/*
 * Runs small Lua scripts through the userscript sandbox and checks the number of recorded DOM
 * operations, the exact error text and the operations themselves. Most tests go through run, whose
 * default clock stands still, so that the instruction and memory limits decide and not the
 * machine's speed. The stepping clock does the opposite and makes time run out after a number of
 * reads. The last tests call the syntax check, the public entry point and the memory allocator
 * directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "luasandbox/lua_sandbox.h"

extern "C" {
#include <lua.h>
}

namespace vell {
namespace {

// result is the number of recorded operations, or -1 when the script failed; operations is then
// empty and error holds the message.
struct Outcome {
  int result;
  std::string error;
  std::vector<DomOperation> operations;
};

// A clock that moves one millisecond each time it is read, so that a test can
// see where the sandbox reads it without depending on the machine's speed.
class SteppingClock final : public Clock {
 public:
  // Counts up before returning, so the first read gives 1001. The counter is mutable because Clock
  // declares this method const.
  std::uint64_t tickMs() const override { return ++now_; }

 private:
  mutable std::uint64_t now_ = 1000;
};

// Runs with a clock that stands still unless told otherwise, so that a busy
// test machine cannot stop a script for time.
Outcome run(const std::string& source, const char* pageUrl = "https://example.com/",
            const Clock& clock = ManualClock()) {
  // The sandbox writes into this array and counts in the context, which starts at 0. Both last
  // only for this call, so the results are copied into the outcome.
  DomOperation operations[kMaxDomOperations];
  UserscriptRun context{operations, 0, pageUrl};
  char error[512];
  Outcome outcome;
  outcome.result = runSandboxedLua(source.c_str(), &context, error, sizeof error, clock)
                       ? static_cast<int>(context.count) : -1;
  outcome.error = error;
  // With a result of -1 the loop does not run, so operations recorded before an error do not show
  // up in the outcome.
  for (int i = 0; i < outcome.result; ++i) outcome.operations.push_back(operations[i]);
  return outcome;
}

// Makes a new clock for each call, so no script starts with time already used up by an earlier
// one.
Outcome runWithSteppingClock(const std::string& source) { return run(source, "https://example.com/", SteppingClock()); }

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// A table whose length is near 2^62 although it holds about sixty keys.
const std::string kLongBorderTable = [] {
  std::string table = "local t = {[9] = 1, ";
  // Adds the keys 16, 32, 64 and so on up to 2^62. Lua looks for a table's length by doubling an
  // index while it finds a value: the eight list items lead to 9, then to 16, and from there
  // through these keys to 2^62. Without key 9, or with one power missing, the search would end far
  // lower.
  for (int k = 4; k <= 62; ++k) table += "[1 << " + std::to_string(k) + "] = 1, ";
  return table + "1, 2, 3, 4, 5, 6, 7, 8} ";
}();

// what names the case in a failure message; error is compared as a whole, with an empty string for
// success.
struct Case {
  const char* what;
  std::string source;
  int result;
  std::string error;
};

TEST(LuaSandbox, ScriptsAndResults) {
  // Exactly the longest selector and value that are accepted; the cases add one more byte to each
  // to reach the refusal.
  const std::string selector256(256, 's');
  const std::string value1024(1024, 'v');
  // Pairs of neighbouring cases fix the limits: 32 operations pass and the 33rd fails. The clock
  // stands still here, so endless loops end on the instruction count. The tables with a huge
  // length must be refused at once, as shifting or sorting 2^62 places would not end; appending
  // writes a single place and stays allowed. Messages raised inside a library function by Lua
  // itself, such as the failed comparison in sort, carry no line number.
  const Case cases[] = {
      {"32 operations", repeat("vell.dom.hide(\"p\") ", 32), 32, ""},
      {"a 33rd operation", repeat("vell.dom.hide(\"p\") ", 33), -1, "userscript:1: DOM operation limit exceeded"},
      {"empty class name", "vell.dom.addClass(\"p\",\"\")", -1,
       "userscript:1: bad argument #2 to 'addClass' (invalid length or embedded NUL)"},
      {"empty text", "vell.dom.setText(\"p\",\"\")", 1, ""},
      {"hide with two arguments", "vell.dom.hide(\"p\",\"x\")", -1, "userscript:1: incorrect number of arguments"},
      {"setText with one argument", "vell.dom.setText(\"p\")", -1, "userscript:1: incorrect number of arguments"},
      {"256-byte selector", "vell.dom.hide(\"" + selector256 + "\")", 1, ""},
      {"257-byte selector", "vell.dom.hide(\"" + selector256 + "s\")", -1,
       "userscript:1: bad argument #1 to 'hide' (invalid length or embedded NUL)"},
      {"1,024-byte value", "vell.dom.setText(\"p\", \"" + value1024 + "\")", 1, ""},
      {"1,025-byte value", "vell.dom.addClass(\"p\", \"" + value1024 + "v\")", -1,
       "userscript:1: bad argument #2 to 'addClass' (invalid length or embedded NUL)"},
      {"NUL inside a selector", "vell.dom.hide(\"a\\0b\")", -1,
       "userscript:1: bad argument #1 to 'hide' (invalid length or embedded NUL)"},
      {"a number is not converted", "vell.dom.hide(5)", -1,
       "userscript:1: bad argument #1 to 'hide' (string expected, got number)"},
      {"endless loop", "while true do end", -1, "userscript:1: Lua instruction limit exceeded"},
      {"endless loop on a later line", "local x = 1\nwhile true do x = x + 1 end", -1,
       "userscript:2: Lua instruction limit exceeded"},
      {"endless loop inside a function", "local function spin()\n  while true do end\nend\nspin()", -1,
       "userscript:2: Lua instruction limit exceeded"},
      {"no string library", "local u=string.upper", -1,
       "userscript:1: attempt to index a nil value (global 'string')"},
      {"strings have no methods", "local u = (\"x\"):upper()", -1,
       "userscript:1: attempt to index a string value (constant 'x')"},
      {"binary chunk", "\x1bLua", -1, "attempt to load a binary chunk (mode is 't')"},
      {"syntax error", "x =", -1, "userscript:1: unexpected symbol near <eof>"},
      {"string error", "error(\"boom\")", -1, "userscript:1: boom"},
      {"error without position", "error(\"boom\", 0)", -1, "boom"},
      {"error that is not a string", "error({})", -1, "Lua script failed"},
      {"move over 2^53 elements", "table.move({},1,2^53,2)", -1,
       "userscript:1: bad argument #3 to 'move' (too many elements to move)"},
      {"insert into a table with a huge length", kLongBorderTable + "table.insert(t, 1, 0)", -1,
       "userscript:1: bad argument #1 to 'insert' (array too big)"},
      {"remove from a table with a huge length", kLongBorderTable + "table.remove(t, 1)", -1,
       "userscript:1: bad argument #1 to 'remove' (array too big)"},
      {"sort a table with a huge length", kLongBorderTable + "table.sort(t, function() return false end)", -1,
       "userscript:1: bad argument #1 to 'sort' (array too big)"},
      {"appending to it is fine", kLongBorderTable + "table.insert(t, 0)", 0, ""},
      {"allocation bomb", "local s = 'x' while true do s = s .. s end", -1, "not enough memory"},
      {"table bomb", "local t = {1} while true do table.move(t, 1, #t, #t + 1) end", -1, "not enough memory"},
      {"library errors keep their names", "table.insert(nil, 1)", -1,
       "userscript:1: bad argument #1 to 'insert' (table expected, got nil)"},
      {"math errors keep their names", "math.floor(\"x\")", -1,
       "userscript:1: bad argument #1 to 'floor' (number expected, got string)"},
      {"the default sort order compares as Lua does", "table.sort({3, \"a\"})", -1,
       "attempt to compare string with number"},
      {"a comparator that is not a function", "table.sort({1, 2, 3}, 5)", -1,
       "userscript:1: bad argument #2 to 'sort' (function expected, got number)"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = run(c.source);
    EXPECT_EQ(outcome.result, c.result) << c.what;
    EXPECT_EQ(outcome.error, c.error) << c.what;
  }
}

TEST(LuaSandbox, RecordsOperationsInOrder) {
  const Outcome outcome = run(
      "vell.dom.setText(\"h1\", vell.page.url)\n"
      "vell.dom.hide(\".ad\")\n"
      "vell.dom.addClass(\"body\", \"dark\")\n");
  ASSERT_EQ(outcome.result, 3);
  EXPECT_EQ(outcome.operations[0].kind, DomOperationKind::SetText);
  EXPECT_STREQ(outcome.operations[0].selector, "h1");
  // The first operation takes its value from vell.page.url, which shows that the address given to
  // run reaches the script.
  EXPECT_STREQ(outcome.operations[0].value, "https://example.com/");
  EXPECT_EQ(outcome.operations[1].kind, DomOperationKind::Hide);
  EXPECT_STREQ(outcome.operations[1].selector, ".ad");
  // hide takes no value, so the field must be empty and not keep the text of the operation before
  // it.
  EXPECT_STREQ(outcome.operations[1].value, "");
  EXPECT_EQ(outcome.operations[2].kind, DomOperationKind::AddClass);
  EXPECT_STREQ(outcome.operations[2].value, "dark");
}

TEST(LuaSandbox, OffersTheTrimmedLibrariesAndTheApiTable) {
  // The checks are made in Lua itself. Each assert in the two loops passes the name as its
  // message, so a global that is wrongly present or missing is named in the outcome's error.
  const char* script =
      "for _, name in ipairs({'collectgarbage', 'dofile', 'getmetatable', 'load', 'loadfile', 'pcall',\n"
      "    'print', 'setmetatable', 'warn', 'xpcall', 'require', 'string', 'io', 'os', 'package',\n"
      "    'debug', 'coroutine'}) do\n"
      "  assert(_G[name] == nil, name)\n"
      "end\n"
      "for _, name in ipairs({'assert', 'error', 'ipairs', 'next', 'pairs', 'rawequal', 'rawget',\n"
      "    'rawlen', 'rawset', 'select', 'tonumber', 'tostring', 'type'}) do\n"
      "  assert(type(_G[name]) == 'function', name)\n"
      "end\n"
      "assert(type(table.concat) == 'function' and type(math.floor) == 'function')\n"
      "assert(type(utf8.char) == 'function' and math.type(vell.apiVersion) == 'integer')\n"
      "assert(vell.apiVersion == 1 and vell.page.url == 'https://example.com/')\n"
      "local t = {3, 1, 2} table.sort(t) assert(t[1] == 1 and t[3] == 3)\n"
      "table.sort(t, function(a, b) return a > b end) assert(t[1] == 3)\n"
      "assert(table.concat({1, 2, 3}, ',') == '1,2,3' and select('#', table.unpack(t)) == 3)\n"
      "assert(utf8.char(0x4e2d) == '\\u{4e2d}' and utf8.len('\\u{4e2d}x') == 2)\n"
      "assert(math.random(1, 3) >= 1)\n"
      "table.insert(t, 1, 0) assert(table.remove(t, 1) == 0)\n";
  const Outcome outcome = run(script);
  // The script records no DOM operation, so success is 0 and a failed assert would give -1.
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.error, "");
}

TEST(LuaSandbox, LongMovesKeepTheOrderOfOneMove) {
  // Moves longer than one slice, overlapping upwards and downwards within a
  // table, and into a second table. The tables are literals and the checks
  // sample every seventh index, to stay inside the instruction budget.
  std::string literal = "{";
  // Gives the list 1 to 2100, in which each value equals its index, so a wrong value shows where
  // it came from.
  for (int i = 1; i <= 2100; ++i) literal += std::to_string(i) + ",";
  literal += "}";
  // Moving 1 to 2100 up to 701 must copy from the end: going forwards, the value 1 would land on
  // index 701 before that one had been copied to 1401. Afterwards up[708] is 8. Moving 701 to 2100
  // down to 1 must copy from the start, and down[8] is 708. The last move goes into a new table at
  // index 3, so other[10] is 8 and the places on both sides stay nil.
  const std::string script =
      "local function filled() return " + literal + " end\n"
      "local up = filled() table.move(up, 1, 2100, 701)\n"
      "for i = 1, 2800, 7 do assert(up[i] == (i <= 700 and i or i - 700), 'up ' .. i) end\n"
      "local down = filled() table.move(down, 701, 2100, 1)\n"
      "for i = 1, 2100, 7 do assert(down[i] == (i <= 1400 and i + 700 or i), 'down ' .. i) end\n"
      "local other = {} assert(table.move(filled(), 1, 2100, 3, other) == other)\n"
      "for i = 3, 2102, 7 do assert(other[i] == i - 2, 'other ' .. i) end\n"
      "assert(other[1] == nil and other[2] == nil and other[2103] == nil)\n";
  const Outcome outcome = run(script);
  EXPECT_EQ(outcome.result, 0) << outcome.error;
}

TEST(LuaSandbox, PageUrlIsNilWithoutAnAddress) {
  // A null address leaves url nil, but vell.page itself is still a table, so a script can test the
  // field without an error.
  const Outcome outcome = run("assert(vell.page.url == nil) assert(type(vell.page) == 'table')", nullptr);
  EXPECT_EQ(outcome.result, 0) << outcome.error;
}

TEST(LuaSandbox, NothingSurvivesBetweenRuns) {
  EXPECT_EQ(run("leftover = 1 vell.dom.hide('p')").result, 1);
  // The global set by the run before must be gone, which shows that globals do not pass from one
  // run to the next.
  EXPECT_EQ(run("assert(leftover == nil)").result, 0);
}

TEST(LuaSandbox, StopsForTimeAfterLibraryCallsAndInsideSort) {
  // The count hook reads the clock too; these scripts stop on the library
  // calls' reads long before the instruction budget is spent.
  EXPECT_EQ(runWithSteppingClock("for i = 1, 60 do math.abs(i) end").error,
            "userscript:1: Lua instruction limit exceeded");
  // One sort without a comparator: the clock is read after each comparison.
  std::string descending = "local t = {";
  for (int i = 60; i > 0; --i) descending += std::to_string(i) + ",";
  descending += "}\ntable.sort(t)";
  EXPECT_EQ(runWithSteppingClock(descending).error, "userscript:2: Lua instruction limit exceeded");
  // One long move: the clock is read between its slices.
  EXPECT_EQ(runWithSteppingClock("local t = {} table.move(t, 1, 60000, 1)").error,
            "userscript:1: Lua instruction limit exceeded");
  // A short script finishes under the same clock.
  EXPECT_EQ(runWithSteppingClock("vell.dom.hide('p')").result, 1);
}

TEST(LuaSandbox, ChecksWithoutRunning) {
  char error[160];
  // If it ran, this script would raise an error and then loop, so success shows that it was only
  // compiled.
  EXPECT_TRUE(checkUserscript("error('only at run time') while true do end", error, sizeof error));
  // The buffer was not initialised, so the empty string must have been written by the check.
  EXPECT_STREQ(error, "");
  EXPECT_FALSE(checkUserscript("local = 1", error, sizeof error));
  EXPECT_STREQ(error, "userscript:1: <name> expected near '='");
  // Binary chunks are refused here as they are when a script is run.
  EXPECT_FALSE(checkUserscript("\x1bLua", error, sizeof error));
}

TEST(LuaSandbox, RunUserscriptGivesTheCountOrMinusOne) {
  // Short scripts, on the real clock.
  DomOperation operations[kMaxDomOperations];
  // Filled beforehand to show that a successful run clears an old message.
  char error[160] = "stale";
  EXPECT_EQ(runUserscript("vell.dom.hide('p') vell.dom.hide('q')", "https://a.com/", operations, error, sizeof error),
            2);
  EXPECT_STREQ(error, "");
  EXPECT_STREQ(operations[1].selector, "q");
  // The first hide is valid and the second is not: the result is -1 and not the count of 1 reached
  // before the error.
  EXPECT_EQ(runUserscript("vell.dom.hide('p') vell.dom.hide()", nullptr, operations, error, sizeof error), -1);
  EXPECT_STREQ(error, "userscript:1: incorrect number of arguments");
}

TEST(LuaSandbox, CutsTheMessageToTheBuffer) {
  DomOperation operations[kMaxDomOperations];
  char error[8];
  // The message is two characters of three bytes each. The size passed is 6 and not the array's 8,
  // which leaves 5 bytes beside the terminator: the first character fits, and the 2 bytes left
  // over cannot hold the second.
  EXPECT_EQ(runUserscript("error('\xe4\xb8\xad\xe6\x96\x87', 0)", nullptr, operations, error, 6), -1);
  EXPECT_STREQ(error, "\xe4\xb8\xad");  // cut before a character that does not fit
}

TEST(LuaSandbox, ReportsTheLinkedVersion) {
  // LUA_RELEASE comes from the header and has the form Lua followed by the full number, so the
  // prefix is added before comparing. The script's _VERSION holds just the major and minor number.
  EXPECT_EQ("Lua " + std::string(luaVersionString()), LUA_RELEASE);
  EXPECT_EQ(run("assert(_VERSION == 'Lua 5.4')").result, 0);
}

TEST(LuaSandbox, AllocatorKeepsItsTotalWithinTheCap) {
  SandboxAllocatorState state{0, 0, &sandboxClock(), 0};
  // For a new block Lua passes the kind of object where the old size would stand. The total must
  // become 100, with LUA_TTABLE not taken for a size.
  void* block = sandboxAllocator(&state, nullptr, LUA_TTABLE, 100);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(state.bytesAllocated, 100u);
  // The new size works out as the limit plus 1. Growth is judged by the total after the old 100
  // bytes are given back, so this is one byte too many; the refusal leaves the old block and the
  // total as they were.
  EXPECT_EQ(sandboxAllocator(&state, block, 100, kSandboxMemoryLimit + 1 - 100 + 100), nullptr);
  EXPECT_EQ(state.bytesAllocated, 100u);
  // Growing to exactly the limit is allowed, since the block's old 100 bytes are replaced and not
  // added. After that even one more byte is refused.
  block = sandboxAllocator(&state, block, 100, kSandboxMemoryLimit);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(state.bytesAllocated, kSandboxMemoryLimit);
  EXPECT_EQ(sandboxAllocator(&state, nullptr, LUA_TSTRING, 1), nullptr);
  // A new size of 0 frees the block. Null is the proper answer here and no failure, and the total
  // returns to 0.
  EXPECT_EQ(sandboxAllocator(&state, block, kSandboxMemoryLimit, 0), nullptr);
  EXPECT_EQ(state.bytesAllocated, 0u);
}

}  // namespace
}  // namespace vell
