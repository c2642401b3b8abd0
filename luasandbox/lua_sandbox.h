// The Lua userscript sandbox: one fresh interpreter per script with a hard
// memory cap, an instruction budget, a time budget, a reduced standard
// library and the `vell` API table. A script does not touch the page; it
// records DOM operations that the caller sends to the page.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/clock.h"
#include "common/dom_operation.h"

namespace vell {

// Everything one interpreter allocates, its own state included.
inline constexpr std::uint64_t kSandboxMemoryLimit = 524288;
// A script may run about 25,600 virtual-machine instructions. The count hook
// fires every 4 instructions (stopping on its 6,400th call, the same
// instruction as 50 calls every 512) so that the clock is read often enough:
// one instruction can cost milliseconds (comparing long strings).
inline constexpr int kInstructionHookInterval = 4;
inline constexpr int kInstructionHookCalls = 6400;
// No script holds the user-interface thread much longer than this, counted
// from the creation of its interpreter: the count hook, every library
// function and each comparison of table.sort check a monotonic clock against
// it, and a script over it stops with the instruction-limit message.
inline constexpr std::uint64_t kScriptTimeBudgetMs = 50;
// Table functions whose work the memory cap does not bound (move, insert,
// remove, sort) refuse index ranges longer than this. A table that fits in
// the memory cap has fewer elements.
inline constexpr std::uint64_t kMaxTableRange = 65536;

// The context of one run, owned by the caller for the duration of the run.
struct UserscriptRun {
  DomOperation* operations;   // the caller's array of kMaxDomOperations
  std::uint32_t count;        // recorded so far
  const char* pageUrl;        // UTF-8, or null when there is none
};

class LuaArena;

// Per interpreter, on the stack of the run: what the allocator and the count
// hook keep. Blocks come from `arena` while it has room (null: none), then
// from the system allocator.
struct SandboxAllocatorState {
  std::uint64_t bytesAllocated;
  std::int32_t hookCalls;
  const Clock* clock;
  std::uint64_t startMs;
  LuaArena* arena = nullptr;
};

// The version of the linked interpreter, for example "5.4.4".
const char* luaVersionString();

// True when the NUL-terminated source compiles as a text chunk; otherwise
// false with the message in `error` (cut to `capacity`, which counts the NUL).
bool checkUserscript(const char* source, char* error, std::size_t capacity);

// Runs the NUL-terminated source with `pageUrl` (may be null) as
// `vell.page.url`. Gives the number of recorded operations (0 to 32) with an
// empty `error`, or -1 with the message in `error`.
int runUserscript(const char* source, const char* pageUrl, DomOperation (&operations)[kMaxDomOperations],
                  char* error, std::size_t capacity);

// The common core: with no run context it only compiles. `clock` measures
// the time budget (tests pass their own).
bool runSandboxedLua(const char* source, UserscriptRun* run, char* error, std::size_t capacity);
bool runSandboxedLua(const char* source, UserscriptRun* run, char* error, std::size_t capacity,
                     const Clock& clock);

// The interpreter's allocation function over a SandboxAllocatorState.
void* sandboxAllocator(void* state, void* block, std::size_t oldSize, std::size_t newSize);

// A monotonic clock with millisecond steps (the system tick count on Windows
// moves in steps of about 16 ms, too coarse for a 50 ms budget).
const Clock& sandboxClock();

}  // namespace vell
