/*
 * Reports a failed check and its place on standard error, with a stack trace, then aborts.
 */
#include "common/defect.h"

#include <cstdio>
#include <cstdlib>

namespace vell {

void printStackTrace();  // per platform

[[noreturn]] void defect(const char* message, SourcePlace where) {
  std::fprintf(stderr, "defect: %s (%s:%u, %s)\n", message, where.file, where.line, where.function);
  printStackTrace();
  // abort need not flush open streams.
  std::fflush(stderr);
  std::abort();
}

}  // namespace vell
