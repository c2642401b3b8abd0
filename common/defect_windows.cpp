// Windows: a defect or an unhandled fault prints the faulting thread's stack
// trace on standard error before the process ends.
#include <windows.h>
#include <dbghelp.h>

#include <cstdio>

#include "common/defect.h"
#include "common/system_library_windows.h"

namespace vell {
namespace {

// The symbol functions, loaded by the first trace: a program that never
// fails does not load dbghelp.dll.
#define VELL_SYMBOL_FUNCTIONS(X)                    \
  X(setOptions, SymSetOptions)                      \
  X(initialize, SymInitialize)                      \
  X(stackWalk, StackWalk64)                         \
  X(functionTableAccess, SymFunctionTableAccess64)  \
  X(moduleBase, SymGetModuleBase64)                 \
  X(fromAddress, SymFromAddr)
VELL_SYSTEM_FUNCTIONS(SymbolFunctions, VELL_SYMBOL_FUNCTIONS)
#undef VELL_SYMBOL_FUNCTIONS

const LoadedFunctions<SymbolFunctions>& symbolFunctions() {
  // Runs once; a failed load is kept too, so later traces report the same error without trying
  // again.
  static const auto functions = loadSystemFunctions<SymbolFunctions>(L"dbghelp.dll");
  return functions;
}

// Takes the context by value because the stack walk overwrites it frame by frame; the caller's
// record stays intact.
void printFrames(CONTEXT context) {
  const auto& sym = symbolFunctions();
  if (sym.error != SystemLibraryError::None) {
    std::fprintf(stderr, "  (no stack trace: %s)\n", systemLibraryErrorName(sym.error));
    return;
  }
  HANDLE process = GetCurrentProcess();
  HANDLE thread = GetCurrentThread();
  // Deferred loading puts off reading a module's symbols until an address in it is looked up.
  sym.setOptions(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS);
  sym.initialize(process, nullptr, TRUE);
  STACKFRAME64 frame = {};
  // The walk starts from the instruction, frame and stack registers, whose x64 names match the
  // machine type given to `stackWalk`.
  frame.AddrPC.Offset = context.Rip;
  frame.AddrPC.Mode = AddrModeFlat;
  frame.AddrFrame.Offset = context.Rbp;
  frame.AddrFrame.Mode = AddrModeFlat;
  frame.AddrStack.Offset = context.Rsp;
  frame.AddrStack.Mode = AddrModeFlat;
  // SYMBOL_INFO ends in the start of the name, so the extra 256 bytes hold 255 characters and the
  // NUL.
  alignas(SYMBOL_INFO) char symbolBuffer[sizeof(SYMBOL_INFO) + 256];
  for (int depth = 0; depth < 64; ++depth) {
    // Each successful call fills `frame` with one frame, the first being the starting one; the
    // limit of 64 ends a walk that deep recursion or a damaged stack would prolong.
    if (!sym.stackWalk(IMAGE_FILE_MACHINE_AMD64, process, thread, &frame, &context, nullptr,
                       sym.functionTableAccess, sym.moduleBase, nullptr) ||
        frame.AddrPC.Offset == 0) {
      break;
    }
    auto* symbol = reinterpret_cast<SYMBOL_INFO*>(symbolBuffer);
    symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
    symbol->MaxNameLen = 255;
    DWORD64 displacement = 0;
    if (sym.fromAddress(process, frame.AddrPC.Offset, &displacement, symbol)) {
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
  // The recorded context is that of the fault, so the trace starts at the faulting instruction
  // instead of in this handler.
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
  // Without these flags Windows could show an error dialog and hold the process until someone
  // closes it.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(onUnhandledException);
}

}  // namespace vell
