// Windows: a defect or an unhandled fault prints the faulting thread's stack
// trace on standard error before the process ends.
#include <windows.h>
#include <dbghelp.h>

#include <cstdio>

#include "common/defect.h"

namespace vell {
namespace {

void printFrames(CONTEXT context) {
  HANDLE process = GetCurrentProcess();
  HANDLE thread = GetCurrentThread();
  SymSetOptions(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS);
  SymInitialize(process, nullptr, TRUE);
  STACKFRAME64 frame = {};
  frame.AddrPC.Offset = context.Rip;
  frame.AddrPC.Mode = AddrModeFlat;
  frame.AddrFrame.Offset = context.Rbp;
  frame.AddrFrame.Mode = AddrModeFlat;
  frame.AddrStack.Offset = context.Rsp;
  frame.AddrStack.Mode = AddrModeFlat;
  alignas(SYMBOL_INFO) char symbolBuffer[sizeof(SYMBOL_INFO) + 256];
  for (int depth = 0; depth < 64; ++depth) {
    if (!StackWalk64(IMAGE_FILE_MACHINE_AMD64, process, thread, &frame, &context, nullptr,
                     SymFunctionTableAccess64, SymGetModuleBase64, nullptr) ||
        frame.AddrPC.Offset == 0) {
      break;
    }
    auto* symbol = reinterpret_cast<SYMBOL_INFO*>(symbolBuffer);
    symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
    symbol->MaxNameLen = 255;
    DWORD64 displacement = 0;
    if (SymFromAddr(process, frame.AddrPC.Offset, &displacement, symbol)) {
      std::fprintf(stderr, "  #%d %p %s+0x%llx\n", depth, reinterpret_cast<void*>(frame.AddrPC.Offset),
                   symbol->Name, static_cast<unsigned long long>(displacement));
    } else {
      std::fprintf(stderr, "  #%d %p\n", depth, reinterpret_cast<void*>(frame.AddrPC.Offset));
    }
  }
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* info) {
  std::fprintf(stderr, "fault: exception 0x%08lx at %p\n", info->ExceptionRecord->ExceptionCode,
               info->ExceptionRecord->ExceptionAddress);
  printFrames(*info->ContextRecord);
  std::fflush(stderr);
  return EXCEPTION_EXECUTE_HANDLER;  // ends the process with the exception code
}

}  // namespace

void printStackTrace() {
  CONTEXT context = {};
  RtlCaptureContext(&context);
  printFrames(context);
}

void installDefectHandler() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(onUnhandledException);
}

}  // namespace vell
