#include "client/ui/main_window/win32/foreground_watch.h"

#include <vector>

#include "client/ui/model/program_in_front.h"
#include "common/win32/callback_fault.h"
#include "common/win32/owners.h"

namespace tw3::ui {

namespace {
// Out-of-context events carry no context pointer; one watch per process is all the client has.
ForegroundWatch* g_watch = nullptr;
} // namespace

namespace {

std::u16string ImageOfProcess(DWORD processId) {
    tw3::win32::UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!process) return {};
    wchar_t path[MAX_PATH * 2];
    DWORD size = static_cast<DWORD>(std::size(path));
    if (!QueryFullProcessImageNameW(process.Get(), 0, path, &size)) return {};
    const std::u16string image(reinterpret_cast<const char16_t*>(path), size);
    return image.substr(image.find_last_of(u"\\/") + 1); // npos + 1 is the whole text
}

struct HostedWalk {
    DWORD frameProcess;
    std::vector<std::u16string> images;
};

BOOL CALLBACK NoteHostedChild(HWND child, LPARAM data) noexcept {
    auto& walk = *reinterpret_cast<HostedWalk*>(data);
    DWORD processId = 0;
    if (GetWindowThreadProcessId(child, &processId) && processId != 0 && processId != walk.frameProcess) {
        try {
            walk.images.push_back(ImageOfProcess(processId));
        } catch (...) {
            return FALSE;
        }
    }
    return walk.images.size() < 8; // the hosted window comes first; a few more cost nothing
}

// The programs of the child windows that other processes own, in Z order: the hosted window of a
// packaged program's frame is one of them.
std::vector<std::u16string> HostedPrograms(HWND frame, DWORD frameProcess) {
    HostedWalk walk{frameProcess, {}};
    EnumChildWindows(frame, NoteHostedChild, reinterpret_cast<LPARAM>(&walk));
    return std::move(walk.images);
}

} // namespace

std::u16string ForegroundWatch::ProgramOf(HWND window, bool* ownProcess) {
    DWORD processId = 0;
    if (!window || !GetWindowThreadProcessId(window, &processId) || processId == 0) return {};
    if (ownProcess) *ownProcess = processId == GetCurrentProcessId();
    const std::u16string image = ImageOfProcess(processId);
    if (!tw3::ui::IsFrameHost(image)) return image;
    return tw3::ui::ProgramInFront(image, HostedPrograms(window, processId));
}

bool ForegroundWatch::Start(HWND timerWindow, Handler handler) {
    Stop();
    handler_ = std::move(handler);
    timerWindow_ = timerWindow;
    g_watch = this;
    hook_ = SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr, &ForegroundWatch::OnEvent, 0, 0,
                            WINEVENT_OUTOFCONTEXT);
    polling_ = SetTimer(timerWindow_, kPollTimer, kPollMs, nullptr) != 0;
    if (!hook_ && !polling_) {
        g_watch = nullptr;
        return false;
    }
    Report(GetForegroundWindow());
    return true;
}

void ForegroundWatch::StopPolling() {
    if (polling_ && timerWindow_) KillTimer(timerWindow_, kPollTimer);
    polling_ = false;
}

void ForegroundWatch::Stop() {
    if (hook_) UnhookWinEvent(hook_);
    hook_ = nullptr;
    StopPolling();
    if (g_watch == this) g_watch = nullptr;
    handler_ = nullptr;
}

void ForegroundWatch::Poll() {
    const HWND front = GetForegroundWindow();
    if (front == lastFront_) return;
    // No window in front while the last one still exists is a moment between two windows; once
    // it has gone too, its program has left the front and nothing took its place.
    if (!front && lastFront_ && IsWindow(lastFront_)) return;
    Report(front);
}

// Within a fault frame of its own, as Dialog::Procedure: the event comes as a kernel callback.
void CALLBACK ForegroundWatch::OnEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG, DWORD, DWORD) {
    tw3::win32::AtCallbackEdge([&] {
        if (event != EVENT_SYSTEM_FOREGROUND || object != OBJID_WINDOW || !g_watch) return;
        // The system sends the event: the timer is not needed any more.
        g_watch->StopPolling();
        if (window && window != g_watch->lastFront_) g_watch->Report(window);
    });
}

void ForegroundWatch::Report(HWND window) {
    lastFront_ = window;
    if (!handler_) return;
    bool own = false;
    const std::u16string program = window ? ProgramOf(window, &own) : std::u16string();
    // A process that cannot be opened (another user's, a protected one) links to no profile.
    handler_(program, own);
}

} // namespace tw3::ui
