#include "client/app/fault_guard.h"

#include <shlobj.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <exception>

#include "client/app/fault_log.h"
#include "common/function_table.h"
#include "common/win32/owners.h"

namespace tw3::app {
namespace {

constexpr wchar_t kFolder[] = L"\\Tenwick3x_HB2700LX";
constexpr wchar_t kLogName[] = L"\\Tavvix_TW3_fault.log";
// A fault in a second thread while the first one's handler runs waits this long for it: ending
// the process at once would cut that handler short.
constexpr int kSecondFaultWaits = 200;
constexpr DWORD kSecondFaultWaitMs = 10;

// Everything the handler reads is ready before any fault: no allocation, no lock on its way.
wchar_t gLogPath[MAX_PATH + 64] = {};
wchar_t gLogFolder[MAX_PATH + 64] = {};
std::atomic<FaultAction> gAction{nullptr};
std::atomic<void*> gContext{nullptr};
std::atomic<DWORD> gHandlingThread{0};
std::atomic<bool> gHandled{false};

FaultTime Now() noexcept {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    return FaultTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

void AppendToLog(const char* line, size_t length) noexcept {
    if (!gLogPath[0] || length == 0) return;
    CreateDirectoryW(gLogFolder, nullptr);
    tw3::win32::UniqueFile log(CreateFileW(gLogPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!log.Valid()) return;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(log.Get(), &size) && FaultLogStartsOver(static_cast<uint64_t>(size.QuadPart))) {
        SetFilePointer(log.Get(), 0, nullptr, FILE_BEGIN);
        SetEndOfFile(log.Get());
    }
    SetFilePointer(log.Get(), 0, nullptr, FILE_END);
    DWORD written = 0;
    WriteFile(log.Get(), line, static_cast<DWORD>(length), &written, nullptr);
    FlushFileBuffers(log.Get());
}

// True for the one thread that runs the handler; a fault of another thread waits for it.
bool Enter() noexcept {
    DWORD none = 0;
    const DWORD self = GetCurrentThreadId();
    if (gHandlingThread.compare_exchange_strong(none, self)) return true;
    if (none != self)
        for (int i = 0; i < kSecondFaultWaits && !gHandled.load(); ++i) Sleep(kSecondFaultWaitMs);
    return false; // the handler itself faulted, or another thread's fault is done: end now
}

void LastChance(const char* line, size_t length) noexcept {
    if (const FaultAction action = gAction.load()) action(gContext.load());
    AppendToLog(line, length);
    gHandled.store(true);
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* pointers) noexcept {
    if (!Enter()) return EXCEPTION_EXECUTE_HANDLER;
    const EXCEPTION_RECORD* record = pointers ? pointers->ExceptionRecord : nullptr;
    char line[160];
    const size_t length = FormatExceptionLine(Now(), record ? record->ExceptionCode : 0,
                                              record ? reinterpret_cast<uintptr_t>(record->ExceptionAddress) : 0,
                                              GetCurrentThreadId(), line, sizeof line);
    LastChance(line, length);
    return EXCEPTION_EXECUTE_HANDLER; // the process ends with the exception's code
}

void OnFatalSignal(int signal) noexcept {
    if (Enter()) {
        char line[120];
        LastChance(line, FormatSignalLine(Now(), signal, GetCurrentThreadId(), line, sizeof line));
    }
    // The runtime's own handling would only end the process too, possibly with a dialog.
    TerminateProcess(GetCurrentProcess(), 3);
}

void OnTerminate() noexcept { OnFatalSignal(SIGABRT); }

// A 32-bit process on 64-bit Windows swallows a fault raised in a window procedure or a hook that
// the kernel called back, unless the process opts out: the fault would pass unseen and leave the
// client running half-done, with keys held and the table in place. The two functions came with
// an update of Windows 7 and Server 2008 and may be missing, so they are bound by name.
void ReportFaultsInCallbacks() noexcept {
    constexpr DWORD kCallbackFilterEnabled = 0x1; // PROCESS_CALLBACK_FILTER_ENABLED
    BOOL(WINAPI * getPolicy)(LPDWORD) = nullptr;
    BOOL(WINAPI * setPolicy)(DWORD) = nullptr;
    if (!BindFunctions(tw3::win32::ExportsOf(GetModuleHandleW(L"kernel32.dll")),
                       Named{"GetProcessUserModeExceptionPolicy", getPolicy},
                       Named{"SetProcessUserModeExceptionPolicy", setPolicy}))
        return;
    DWORD flags = 0;
    if (getPolicy(&flags)) setPolicy(flags & ~kCallbackFilterEnabled);
}

} // namespace

std::wstring FaultLogPath() {
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder))) return {};
    return std::wstring(folder) + kFolder + kLogName;
}

void InstallFaultGuard(const std::wstring& logPath) noexcept {
    if (!logPath.empty() && logPath.size() < ARRAYSIZE(gLogPath)) {
        lstrcpynW(gLogPath, logPath.c_str(), ARRAYSIZE(gLogPath));
        lstrcpynW(gLogFolder, logPath.c_str(), ARRAYSIZE(gLogFolder));
        if (wchar_t* slash = wcsrchr(gLogFolder, L'\\')) *slash = L'\0';
    }
    SetUnhandledExceptionFilter(OnUnhandledException);
    ReportFaultsInCallbacks();
    for (int signal : {SIGSEGV, SIGILL, SIGFPE, SIGABRT}) std::signal(signal, OnFatalSignal);
    std::set_terminate(OnTerminate);
}

void SetFaultAction(FaultAction action, void* context) noexcept {
    gContext.store(context);
    gAction.store(action);
}

} // namespace tw3::app
