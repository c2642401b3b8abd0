#include "luasandbox/lua_sandbox.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <algorithm>
#include <string_view>

#include "common/text.h"
#include "luasandbox/lua_arena.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

// Lua raises errors with longjmp: every function below that Lua calls (and
// that may raise) keeps only trivially destructible locals.

namespace vell {
namespace {

constexpr const char kLimitMessage[] = "Lua instruction limit exceeded";

SandboxAllocatorState& stateOf(lua_State* L) {
  void* state = nullptr;
  lua_getallocf(L, &state);
  return *static_cast<SandboxAllocatorState*>(state);
}

// Pushes "userscript:N: " for the innermost running function of the script.
// Inside the count hook that is level 0; inside a library function it is the
// script function that called it (or, for a comparator that table.sort
// calls, the one that called sort).
void pushScriptPosition(lua_State* L) {
  lua_Debug frame;
  for (int level = 0; lua_getstack(L, level, &frame) != 0; ++level) {
    lua_getinfo(L, "Sl", &frame);
    if (frame.currentline > 0) {
      lua_pushfstring(L, "%s:%d: ", frame.short_src, frame.currentline);
      return;
    }
  }
  lua_pushliteral(L, "");
}

int raiseLimitExceeded(lua_State* L) {
  pushScriptPosition(L);
  lua_pushstring(L, kLimitMessage);
  lua_concat(L, 2);
  return lua_error(L);
}

bool overTimeBudget(const SandboxAllocatorState& state) {
  return state.clock->tickMs() - state.startMs >= kScriptTimeBudgetMs;
}

void stopWhenOverTimeBudget(lua_State* L) {
  if (overTimeBudget(stateOf(L))) raiseLimitExceeded(L);
}

// The count hook: the instruction budget, and the time budget for scripts
// whose instructions are slow.
void instructionLimitHook(lua_State* L, lua_Debug* /*hook record*/) {
  SandboxAllocatorState& state = stateOf(L);
  ++state.hookCalls;
  if (state.hookCalls >= kInstructionHookCalls || overTimeBudget(state)) raiseLimitExceeded(L);
}

// --- Library functions under the time budget --------------------------------
//
// Lua's count hook never runs inside a C function, so each library function
// the script can reach is replaced by a wrapper that calls the original in
// the same call frame (error messages keep the function's name and the
// script's position) and checks the clock after it returns.

lua_CFunction originalFunction(lua_State* L) { return lua_tocfunction(L, lua_upvalueindex(1)); }

int callOriginalTimed(lua_State* L) {
  const int results = originalFunction(L)(L);
  stopWhenOverTimeBudget(L);
  return results;
}

bool integerArgument(lua_State* L, int index, lua_Integer& value) {
  int isInteger = 0;
  value = lua_tointegerx(L, index, &isInteger);
  return isInteger != 0;
}

// The table's length as the table library reads it (no metatables exist in
// the sandbox, so the raw length is the length).
lua_Integer tableLength(lua_State* L, int index) { return static_cast<lua_Integer>(lua_rawlen(L, index)); }

int refuseLongArray(lua_State* L) { return luaL_argerror(L, 1, "array too big"); }

// table.move(a1, f, e, t [,a2]) moves e - f + 1 elements: without a bound,
// table.move({}, 1, 2^53, 2) never ends and allocates nothing. Within the
// bound, one call that grows a table towards the memory cap can still take
// tens of milliseconds, so a long move runs as slices of kMoveSliceLength
// elements with the clock read between them.
constexpr lua_Integer kMoveSliceLength = 1024;

// Runs the original move on elements [first, last] to `target` with the
// caller's tables (arguments 1 and 5), in the caller's frame. Arguments the
// original refuses fail the first slice, before anything has moved.
void moveSlice(lua_State* L, lua_CFunction original, lua_Integer first, lua_Integer last, lua_Integer target) {
  lua_pushinteger(L, first);
  lua_replace(L, 2);
  lua_pushinteger(L, last);
  lua_replace(L, 3);
  lua_pushinteger(L, target);
  lua_replace(L, 4);
  original(L);
  lua_settop(L, 5);
  stopWhenOverTimeBudget(L);
}

// Slices keep the element order of one whole move: overlapping moves to
// higher indices run from the top slice down, all others from the bottom up.
int moveInSlices(lua_State* L, lua_Integer first, lua_Integer last, lua_Integer target) {
  const lua_CFunction original = originalFunction(L);
  lua_settop(L, 5);
  const lua_Integer count = last - first + 1;
  const bool sameTable = lua_isnil(L, 5) || lua_rawequal(L, 1, 5) != 0;
  const bool downwards = sameTable && target > first && target <= last;
  for (lua_Integer done = 0; done < count; done += kMoveSliceLength) {
    const lua_Integer length = count - done < kMoveSliceLength ? count - done : kMoveSliceLength;
    const lua_Integer offset = downwards ? count - done - length : done;
    moveSlice(L, original, first + offset, first + offset + length - 1, target + offset);
  }
  lua_pushvalue(L, lua_isnil(L, 5) ? 1 : 5);
  return 1;
}

int guardedMove(lua_State* L) {
  lua_Integer first = 0, last = 0, target = 0;
  if (lua_type(L, 1) == LUA_TTABLE && integerArgument(L, 2, first) && integerArgument(L, 3, last) &&
      integerArgument(L, 4, target) && last >= first) {
    if (static_cast<lua_Unsigned>(last) - static_cast<lua_Unsigned>(first) >= kMaxTableRange) {
      return luaL_argerror(L, 3, "too many elements to move");
    }
    // Past the range check the count fits; a destination that would wrap is
    // left to the original, which refuses it before moving anything.
    const lua_Integer count = last - first + 1;
    if (count > kMoveSliceLength && target <= LUA_MAXINTEGER - count + 1) {
      return moveInSlices(L, first, last, target);
    }
  }
  return callOriginalTimed(L);
}

// table.insert(t, pos, v) shifts #t + 1 - pos elements; a table with a few
// keys at powers of two can have a length near 2^62.
int guardedInsert(lua_State* L) {
  lua_Integer position = 0;
  if (lua_gettop(L) == 3 && lua_type(L, 1) == LUA_TTABLE && integerArgument(L, 2, position)) {
    const lua_Unsigned end = static_cast<lua_Unsigned>(tableLength(L, 1)) + 1u;
    const lua_Unsigned offset = static_cast<lua_Unsigned>(position) - 1u;
    if (offset < end && end - 1u - offset > kMaxTableRange) return refuseLongArray(L);
  }
  return callOriginalTimed(L);
}

// table.remove(t [,pos]) shifts #t - pos elements.
int guardedRemove(lua_State* L) {
  if (lua_type(L, 1) == LUA_TTABLE) {
    const lua_Integer size = tableLength(L, 1);
    lua_Integer position = size;
    const bool known = lua_isnoneornil(L, 2) || integerArgument(L, 2, position);
    if (known && position >= 1 && position < size &&
        static_cast<lua_Unsigned>(size - position) > kMaxTableRange) {
      return refuseLongArray(L);
    }
  }
  return callOriginalTimed(L);
}

// The default order of table.sort, as a function that sort calls, so that
// the clock is read after every comparison: one comparison of two long
// strings can take over a millisecond, and sort makes n log n of them.
int timedLessThan(lua_State* L) {
  lua_pushboolean(L, lua_compare(L, 1, 2, LUA_OPLT));
  stopWhenOverTimeBudget(L);
  return 1;
}

int guardedSort(lua_State* L) {
  if (lua_type(L, 1) == LUA_TTABLE) {
    if (static_cast<lua_Unsigned>(tableLength(L, 1)) > kMaxTableRange) return refuseLongArray(L);
    lua_settop(L, 2);  // sort reads two arguments
    if (lua_isnil(L, 2)) {
      lua_pushcfunction(L, timedLessThan);
      lua_replace(L, 2);
    }
  }
  return callOriginalTimed(L);
}

lua_CFunction wrapperFor(std::string_view library, std::string_view name) {
  if (library == LUA_TABLIBNAME) {
    if (name == "move") return guardedMove;
    if (name == "insert") return guardedInsert;
    if (name == "remove") return guardedRemove;
    if (name == "sort") return guardedSort;
  }
  return callOriginalTimed;
}

// A C function without upvalues can be called in another function's frame.
// (math.random and math.randomseed keep their state in an upvalue and take
// constant time; they stay as they are.)
bool isPlainCFunction(lua_State* L, int index) {
  if (!lua_iscfunction(L, index)) return false;
  if (lua_getupvalue(L, index, 1) != nullptr) {
    lua_pop(L, 1);
    return false;
  }
  return true;
}

void wrapLibraryFunctions(lua_State* L, const char* library, int table) {
  table = lua_absindex(L, table);
  lua_pushnil(L);
  while (lua_next(L, table) != 0) {
    if (lua_type(L, -2) == LUA_TSTRING && isPlainCFunction(L, -1)) {
      const lua_CFunction original = lua_tocfunction(L, -1);
      const lua_CFunction wrapper = wrapperFor(library, lua_tostring(L, -2));
      lua_pushvalue(L, -2);
      lua_pushcfunction(L, original);
      lua_pushcclosure(L, wrapper, 1);
      lua_rawset(L, table);  // replacing an existing field is allowed during the traversal
    }
    lua_pop(L, 1);
  }
}

// --- Libraries and the API table ---------------------------------------------

constexpr const char* kRemovedBaseFunctions[] = {
    "collectgarbage", "dofile", "getmetatable", "load", "loadfile",
    "pcall", "print", "setmetatable", "warn", "xpcall",
};

struct Library {
  const char* name;
  lua_CFunction open;
};
constexpr Library kLibraries[] = {
    {LUA_TABLIBNAME, luaopen_table},
    {LUA_MATHLIBNAME, luaopen_math},
    {LUA_UTF8LIBNAME, luaopen_utf8},
};

int openSandboxLibraries(lua_State* L) {
  luaL_requiref(L, LUA_GNAME, luaopen_base, 1);
  for (const char* name : kRemovedBaseFunctions) {
    lua_pushnil(L);
    lua_setfield(L, -2, name);
  }
  wrapLibraryFunctions(L, LUA_GNAME, -1);
  lua_pop(L, 1);
  for (const Library& library : kLibraries) {
    luaL_requiref(L, library.name, library.open, 1);
    wrapLibraryFunctions(L, library.name, -1);
    lua_pop(L, 1);
  }
  return 0;
}

UserscriptRun& runOf(lua_State* L) {
  return *static_cast<UserscriptRun*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// Copies string argument `index` with its terminator. A number is not
// converted; an empty (unless allowed), too long or NUL-holding text is an
// argument error.
void copyCheckedLuaString(lua_State* L, int index, char* destination, std::size_t capacity, bool allowEmpty) {
  luaL_checktype(L, index, LUA_TSTRING);
  std::size_t length = 0;
  const char* text = lua_tolstring(L, index, &length);
  if (length >= capacity || (length == 0 && !allowEmpty) || std::memchr(text, '\0', length) != nullptr) {
    luaL_argerror(L, index, "invalid length or embedded NUL");
  }
  std::memcpy(destination, text, length);
  destination[length] = '\0';
}

int recordDomOperation(lua_State* L) {
  UserscriptRun& run = runOf(L);
  const auto kind = static_cast<DomOperationKind>(lua_tointeger(L, lua_upvalueindex(2)));
  const int expectedArguments = kind == DomOperationKind::Hide ? 1 : 2;
  if (lua_gettop(L) != expectedArguments) return luaL_error(L, "incorrect number of arguments");
  if (run.count >= kMaxDomOperations) return luaL_error(L, "DOM operation limit exceeded");

  DomOperation& operation = run.operations[run.count];
  operation.kind = kind;
  copyCheckedLuaString(L, 1, operation.selector, sizeof operation.selector, false);
  operation.value[0] = '\0';
  if (kind == DomOperationKind::SetText) {
    copyCheckedLuaString(L, 2, operation.value, sizeof operation.value, true);
  } else if (kind == DomOperationKind::AddClass) {
    copyCheckedLuaString(L, 2, operation.value, sizeof operation.value, false);
  }
  ++run.count;
  return 0;
}

void pushDomFunction(lua_State* L, int run, DomOperationKind kind, const char* name) {
  lua_pushvalue(L, run);
  lua_pushinteger(L, static_cast<lua_Integer>(kind));
  lua_pushcclosure(L, recordDomOperation, 2);
  lua_setfield(L, -2, name);
}

// Called with the run context (light userdata) as its one argument.
int pushUserscriptApi(lua_State* L) {
  const auto* run = static_cast<const UserscriptRun*>(lua_touserdata(L, 1));
  lua_createtable(L, 0, 3);
  lua_pushinteger(L, 1);
  lua_setfield(L, -2, "apiVersion");

  lua_createtable(L, 0, 1);
  if (run->pageUrl != nullptr) {
    lua_pushstring(L, run->pageUrl);
    lua_setfield(L, -2, "url");
  }
  lua_setfield(L, -2, "page");

  lua_createtable(L, 0, 3);
  pushDomFunction(L, 1, DomOperationKind::SetText, "setText");
  pushDomFunction(L, 1, DomOperationKind::Hide, "hide");
  pushDomFunction(L, 1, DomOperationKind::AddClass, "addClass");
  lua_setfield(L, -2, "dom");

  lua_setglobal(L, "vell");
  return 0;
}

// Writes `message` (up to its first NUL) into the caller's buffer, cut to the
// capacity at a character boundary.
void writeMessage(char* error, std::size_t capacity, const char* message) {
  if (capacity == 0) return;
  const std::string_view text(message, std::strlen(message));
  const std::size_t length = utf8PrefixLength(text, capacity - 1);
  std::memcpy(error, text.data(), length);
  error[length] = '\0';
}

class SteadyClock final : public Clock {
 public:
  std::uint64_t tickMs() const override {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  }
};

void* allocateBlock(LuaArena* arena, std::size_t size) {
  void* block = arena != nullptr ? arena->allocate(size) : nullptr;
  return block != nullptr ? block : std::malloc(size);
}

void releaseBlock(LuaArena* arena, void* block) {
  if (arena != nullptr && arena->owns(block)) arena->release(block);
  else std::free(block);
}

// Lua counts on a shrinking block never failing: an arena block that still
// holds the new size stays where it is.
void* resizeBlock(LuaArena* arena, void* block, std::size_t oldSize, std::size_t newSize) {
  if (arena == nullptr || !arena->owns(block)) {
    if (arena == nullptr) return std::realloc(block, newSize);
    void* moved = allocateBlock(arena, newSize);
    if (moved == nullptr) return std::realloc(block, newSize);
    std::memcpy(moved, block, std::min(oldSize, newSize));
    std::free(block);
    return moved;
  }
  if (arena->resizeInPlace(block, newSize)) return block;
  void* moved = allocateBlock(arena, newSize);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, block, std::min(oldSize, newSize));
  arena->release(block);
  return moved;
}

// One arena per thread, used by one interpreter at a time.
struct ThreadArena {
  std::unique_ptr<LuaArena> arena;
  bool inUse = false;
};
thread_local ThreadArena tThreadArena;

}  // namespace

void* sandboxAllocator(void* state, void* block, std::size_t oldSize, std::size_t newSize) {
  auto& allocator = *static_cast<SandboxAllocatorState*>(state);
  // Without a block, `oldSize` is the kind of object being made, not a size.
  const std::uint64_t previous = block != nullptr ? oldSize : 0;
  if (newSize == 0) {
    allocator.bytesAllocated -= previous;
    if (block != nullptr) releaseBlock(allocator.arena, block);
    return nullptr;
  }
  if (allocator.bytesAllocated - previous + newSize > kSandboxMemoryLimit) return nullptr;
  void* resized = block != nullptr ? resizeBlock(allocator.arena, block, oldSize, newSize)
                                   : allocateBlock(allocator.arena, newSize);
  if (resized == nullptr) return nullptr;
  allocator.bytesAllocated = allocator.bytesAllocated - previous + newSize;
  return resized;
}

const Clock& sandboxClock() {
  static const SteadyClock clock;
  return clock;
}

const char* luaVersionString() {
  return LUA_VERSION_MAJOR "." LUA_VERSION_MINOR "." LUA_VERSION_RELEASE;
}

bool runSandboxedLua(const char* source, UserscriptRun* run, char* error, std::size_t capacity,
                     const Clock& clock) {
  // The thread's arena, unless an interpreter of this thread already uses it.
  LuaArena* arena = nullptr;
  if (!tThreadArena.inUse) {
    if (!tThreadArena.arena) tThreadArena.arena = std::make_unique<LuaArena>();
    tThreadArena.inUse = true;
    arena = tThreadArena.arena.get();
    arena->reset();
  }
  struct ArenaRelease {
    LuaArena* arena;
    ~ArenaRelease() {
      if (arena != nullptr) tThreadArena.inUse = false;
    }
  } arenaRelease{arena};
  SandboxAllocatorState state{0, 0, &clock, clock.tickMs(), arena};
  lua_State* L = lua_newstate(sandboxAllocator, &state);
  if (L == nullptr) {
    writeMessage(error, capacity, "Lua memory limit exceeded");
    return false;
  }
  int status = luaL_loadbufferx(L, source, std::strlen(source), "@userscript", "t");
  if (status == LUA_OK && run != nullptr) {
    lua_pushcfunction(L, openSandboxLibraries);
    status = lua_pcall(L, 0, 0, 0);
    if (status == LUA_OK) {
      lua_pushcfunction(L, pushUserscriptApi);
      lua_pushlightuserdata(L, run);
      status = lua_pcall(L, 1, 0, 0);
    }
    if (status == LUA_OK) {
      lua_sethook(L, instructionLimitHook, LUA_MASKCOUNT, kInstructionHookInterval);
      status = lua_pcall(L, 0, 0, 0);
    }
  }
  if (status == LUA_OK) {
    writeMessage(error, capacity, "");
  } else {
    writeMessage(error, capacity, lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "Lua script failed");
  }
  lua_close(L);
  return status == LUA_OK;
}

bool runSandboxedLua(const char* source, UserscriptRun* run, char* error, std::size_t capacity) {
  return runSandboxedLua(source, run, error, capacity, sandboxClock());
}

bool checkUserscript(const char* source, char* error, std::size_t capacity) {
  return runSandboxedLua(source, nullptr, error, capacity);
}

int runUserscript(const char* source, const char* pageUrl, DomOperation (&operations)[kMaxDomOperations],
                  char* error, std::size_t capacity) {
  UserscriptRun run{operations, 0, pageUrl};
  if (!runSandboxedLua(source, &run, error, capacity)) return -1;
  return static_cast<int>(run.count);
}

}  // namespace vell
