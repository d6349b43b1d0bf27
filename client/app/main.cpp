// The client's entry: the single-instance check, then the main window run modally until exit.
#include "client/ui/main_window/win32/main_window.h"

#include <shellapi.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

#include "client/app/fault_guard.h"
#include "client/app/start_decisions.h"
#include "client/ui/win32/pictures.h"

namespace {

constexpr wchar_t kMutexName[] = L"Tavvix_TW3_HB2700LX_Mutex";

struct Paths {
    std::wstring module, fileName, baseName;
};

Paths ComputePaths() {
    Paths p;
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) return p;
    p.module = buffer;
    const size_t slash = p.module.find_last_of(L"\\/");
    p.fileName = slash == std::wstring::npos ? p.module : p.module.substr(slash + 1);
    const size_t dot = p.fileName.find_last_of(L'.');
    p.baseName = dot == std::wstring::npos ? p.fileName : p.fileName.substr(0, dot);
    return p;
}

struct FindData {
    DWORD process;
    HWND found;
};

BOOL CALLBACK FindTagged(HWND window, LPARAM data) {
    auto& find = *reinterpret_cast<FindData*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == find.process && GetWindowLongPtrW(window, GWLP_USERDATA) == tw3::ui::kMainWindowTag) {
        find.found = window;
        return FALSE;
    }
    return TRUE;
}

// The main window of another process of this program's file name: every such process is tried,
// never this one.
HWND FindRunningInstance(const std::wstring& fileName, DWORD* process) {
    tw3::win32::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.Valid() || snapshot.Get() == INVALID_HANDLE_VALUE) return nullptr;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry)) {
        if (entry.th32ProcessID == self || lstrcmpiW(entry.szExeFile, fileName.c_str()) != 0) continue;
        FindData find{entry.th32ProcessID, nullptr};
        EnumWindows(FindTagged, reinterpret_cast<LPARAM>(&find));
        if (find.found) {
            *process = entry.th32ProcessID;
            return find.found;
        }
    }
    return nullptr;
}

void ReleaseForFault(void* window) noexcept { static_cast<tw3::ui::MainWindow*>(window)->ReleaseForFault(); }

void Tell(HWND window, UINT message, WPARAM tag) {
    DWORD_PTR answer = 0;
    // A first instance that is busy in a dialog still gets the message; a hung one is not waited for.
    SendMessageTimeoutW(window, message, tag, 0, SMTO_ABORTIFHUNG, 10000, &answer);
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    tw3::app::InstallFaultGuard(tw3::app::FaultLogPath());
    const Paths paths = ComputePaths();
    if (paths.fileName.empty()) return 0;

    std::vector<std::wstring> arguments;
    int argc = 0;
    if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
        for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
        LocalFree(argv);
    }
    const bool kill = tw3::app::HasKillArgument(arguments);

    tw3::app::MutexState mutexState = tw3::app::MutexState::Failed;
    tw3::win32::UniqueHandle mutex;
    if (!kill) {
        // Created, not opened first: two starts at the same moment cannot both own it.
        mutex.Reset(CreateMutexW(nullptr, TRUE, kMutexName));
        const DWORD error = GetLastError();
        if (mutex.Valid() && error != ERROR_ALREADY_EXISTS) mutexState = tw3::app::MutexState::Created;
        else if (mutex.Valid() || error == ERROR_ACCESS_DENIED) mutexState = tw3::app::MutexState::OtherOwns;
    }
    switch (tw3::app::DecideStart(kill, mutexState)) {
    case tw3::app::StartAction::KillAndEnd: {
        DWORD process = 0;
        if (const HWND window = FindRunningInstance(paths.fileName, &process))
            Tell(window, tw3::ui::kMsgKill, tw3::ui::kTagKill);
        return 0;
    }
    case tw3::app::StartAction::OpenAndEnd: {
        DWORD process = 0;
        if (const HWND window = FindRunningInstance(paths.fileName, &process)) {
            AllowSetForegroundWindow(process);
            Tell(window, tw3::ui::kMsgOpen, tw3::ui::kTagOpen);
        }
        return 0;
    }
    case tw3::app::StartAction::Run: break;
    }

    // The window thread's for its whole life, before the first skin picture is decoded.
    const tw3::win32::OleSession ole;
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    // GDI+ decodes the window's state sheets; without it they would stay blank.
    const tw3::ui::win32::GdiplusSession gdiplus;
    {
        tw3::ui::MainWindow window(paths.baseName);
        tw3::app::SetFaultAction(ReleaseForFault, &window);
        window.RunModal(GetModuleHandleW(nullptr));
        tw3::app::SetFaultAction(nullptr, nullptr);
    }
    // The mutex is held until the process ends.
    static_cast<void>(mutex.Release());
    return 0;
}
