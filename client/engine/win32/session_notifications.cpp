#include "client/engine/win32/session_notifications.h"

#include <string>

#include "common/function_table.h"

namespace tw3::engine {

namespace {
constexpr DWORD kThisSessionOnly = 0; // NOTIFY_FOR_THIS_SESSION
// Made by the terminal services when all they depend on has started; the client only waits on it
// (creating it, were it missing, would take a privilege the user lacks, and fool nobody).
constexpr wchar_t kReadyEvent[] = L"Global\\TermSrvReadyEvent";
} // namespace

bool Win32SessionNotifications::Load() noexcept {
    wchar_t folder[MAX_PATH];
    const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH - 16) return false;
    const std::wstring path = std::wstring(folder, n) + L"\\WtsApi32.dll";
    library_.Reset(LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!library_ ||
        !BindFunctions(win32::ExportsOf(library_.Get()), Named{"WTSRegisterSessionNotification", register_},
                       Named{"WTSUnRegisterSessionNotification", unregister_})) {
        Unload();
        return false;
    }
    stop_.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    return true;
}

uint32_t Win32SessionNotifications::Register(void* window) noexcept {
    if (!register_) return ERROR_PROC_NOT_FOUND;
    if (register_(static_cast<HWND>(window), kThisSessionOnly)) return 0;
    const DWORD error = GetLastError();
    return error ? error : ERROR_GEN_FAILURE;
}

void Win32SessionNotifications::Unregister(void* window) noexcept {
    if (unregister_) unregister_(static_cast<HWND>(window));
}

SessionNotifyPort::Wake Win32SessionNotifications::Wait(uint32_t timeoutMs, bool watchReady) noexcept {
    // Without a stop event the retries could not be ended: there are none then.
    if (!stop_) return Wake::Stopped;
    if (watchReady && !ready_) ready_.Reset(OpenEventW(SYNCHRONIZE, FALSE, kReadyEvent));
    const HANDLE handles[2] = {stop_.Get(), ready_.Get()};
    const DWORD count = watchReady && ready_ ? 2 : 1;
    switch (WaitForMultipleObjects(count, handles, FALSE, timeoutMs)) {
    case WAIT_OBJECT_0 + 1: return Wake::Ready;
    case WAIT_TIMEOUT: return Wake::TimedOut;
    default: return Wake::Stopped; // stopped, or a wait that fails would fail again at once
    }
}

void Win32SessionNotifications::Stop() noexcept {
    if (stop_) SetEvent(stop_.Get());
}

void Win32SessionNotifications::Unload() noexcept {
    register_ = nullptr;
    unregister_ = nullptr;
    ready_.Reset();
    stop_.Reset();
    library_.Reset();
}

} // namespace tw3::engine
