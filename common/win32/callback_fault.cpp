#include "common/win32/callback_fault.h"

#include "common/win32/winapi.h"

#include <excpt.h>

#if defined(__i386__)
namespace tw3::win32 {
namespace {

// Seen only for what nothing inside the procedure handled: an unwind passing through is left alone.
EXCEPTION_DISPOSITION __cdecl OnFaultAtEdge(EXCEPTION_RECORD* record, void*, CONTEXT* context, void*) noexcept {
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
    EXCEPTION_POINTERS pointers{record, context};
    // Under a debugger the filter lets the fault go on to it.
    if (UnhandledExceptionFilter(&pointers) == EXCEPTION_CONTINUE_SEARCH) return ExceptionContinueSearch;
    TerminateProcess(GetCurrentProcess(), record->ExceptionCode);
    return ExceptionContinueSearch;
}

} // namespace
} // namespace tw3::win32

// x86 keeps its exception frames in a chain that starts at fs:[0]; a frame is pushed for the
// body's call and taken off after it. No unwind ever ends here: the handler above ends the process.
extern "C" intptr_t tw3_call_with_fault_frame(intptr_t (*body)(void*), void* context, void* handler);
asm(".text\n"
    ".globl _tw3_call_with_fault_frame\n"
    ".def _tw3_call_with_fault_frame; .scl 2; .type 32; .endef\n"
    "_tw3_call_with_fault_frame:\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    pushl 16(%ebp)\n"   // the frame: its handler,
    "    pushl %fs:0\n"      // the frame it comes before,
    "    movl %esp, %fs:0\n" // and now the first of the chain
    "    pushl 12(%ebp)\n"
    "    call *8(%ebp)\n"
    "    addl $4, %esp\n"
    "    popl %ecx\n"
    "    movl %ecx, %fs:0\n"
    "    addl $4, %esp\n"
    "    popl %ebp\n"
    "    ret\n");

intptr_t tw3::win32::CallWithFaultFrame(intptr_t (*body)(void*), void* context) noexcept {
    return tw3_call_with_fault_frame(body, context, reinterpret_cast<void*>(&OnFaultAtEdge));
}
#else
// 64-bit code has table-based exception frames; no build of the client takes this branch.
intptr_t tw3::win32::CallWithFaultFrame(intptr_t (*body)(void*), void* context) noexcept { return body(context); }
#endif
