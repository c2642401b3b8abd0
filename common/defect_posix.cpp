/*
 * Writes at most 64 stack frames straight to the standard error descriptor, without allocating
 * strings.
 */
#include <execinfo.h>
#include <unistd.h>

#include "common/defect.h"

namespace vell {

void printStackTrace() {
  void* frames[64];
  int count = backtrace(frames, 64);
  backtrace_symbols_fd(frames, count, STDERR_FILENO);
}

void installDefectHandler() {}

}  // namespace vell
