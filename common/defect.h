// Checks that only a defect could fail. They stay on in the shipped program:
// a failed check prints a message and a stack trace on standard error and
// ends the process.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vell {

// Where a check was made. (std::source_location is missing from clang 14 with
// GCC 12's library, so the builtins that both compilers have are used.)
struct SourcePlace {
  const char* file;
  unsigned line;
  const char* function;
  static constexpr SourcePlace current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
                                       const char* function = __builtin_FUNCTION()) {
    return {file, line, function};
  }
};

[[noreturn]] void defect(const char* message,
                         SourcePlace where = SourcePlace::current());

inline void check(bool condition, const char* message,
                  SourcePlace where = SourcePlace::current()) {
  if (!condition) defect(message, where);
}

// Index below a fixed capacity.
inline std::size_t checkIndex(std::size_t index, std::size_t count,
                              SourcePlace where = SourcePlace::current()) {
  if (index >= count) defect("index out of bounds", where);
  return index;
}

// Arithmetic that must not overflow.
template <typename T>
T checkedAdd(T a, T b, SourcePlace where = SourcePlace::current()) {
  T sum;
  if (__builtin_add_overflow(a, b, &sum)) defect("arithmetic overflow", where);
  return sum;
}
template <typename T>
T checkedSub(T a, T b, SourcePlace where = SourcePlace::current()) {
  T difference;
  if (__builtin_sub_overflow(a, b, &difference)) defect("arithmetic overflow", where);
  return difference;
}
template <typename T>
T checkedMul(T a, T b, SourcePlace where = SourcePlace::current()) {
  T product;
  if (__builtin_mul_overflow(a, b, &product)) defect("arithmetic overflow", where);
  return product;
}

// Installs the process-wide handler that prints the faulting thread's stack
// trace (Windows: unhandled exception filter; native: nothing extra, the
// sanitizers report). Called once at program start.
void installDefectHandler();

}  // namespace vell
