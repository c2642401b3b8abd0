// Faults on purpose (or fails a defect check with "defect" as its argument),
// so the tests can prove that a crash ends the program with a failure code
// and a stack trace instead of hanging on a dialog or exiting 0.
#include <cstring>

#include "common/defect.h"

int main(int argc, char** argv) {
  vell::installDefectHandler();
  if (argc > 1 && std::strcmp(argv[1], "defect") == 0) {
    vell::check(false, "deliberate defect");
  }
  volatile int* nowhere = nullptr;
  *nowhere = 1;
  return 0;
}
