#include "client/engine/win32/keyboard_hook.h"

#include <dbt.h>

#include <vector>

#include "common/protocol.h"

namespace tw3::engine {

namespace {

constexpr UINT kMessageTable = WM_APP + 1; // lParam: the HookTable now in force (may be null)
constexpr wchar_t kWindowClass[] = L"Tavvix_TW3_KeyboardHook";
// The keyboard device interface class, whose arrivals and removals the attach state follows.
constexpr GUID kKeyboardInterface = {0x884b96c3, 0x56ef, 0x11d1, {0xbc, 0x8c, 0x00, 0xa0, 0xc9, 0x14, 0x05, 0xdd}};

HANDLE ToHandle(Handle h) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(h)); }
Handle FromHandle(HANDLE h) { return static_cast<Handle>(reinterpret_cast<uintptr_t>(h)); }

// Read and written only on the hook thread: one hook per process, and its table.
const HookTable* g_table = nullptr;
HHOOK g_hook = nullptr;

void FreeTable(const HookTable* table) {
    if (!table) return;
    table->ForEachEvent([](Handle h) { CloseHandle(ToHandle(h)); });
    delete table;
}

LRESULT CALLBACK HookProc(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION && FilterHookStroke(g_table, *reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam))) return 1;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The user-mode virtual device stands in for the driver while the hook does: input from the
// driver would look like typed keys to the hook, so a key bound to a key that is bound in turn
// would be taken again and again. The library is already loaded when the link opens.
void ServeInUserMode(bool on) {
    HMODULE crelink = GetModuleHandleW(L"Crelink.dll");
    if (!crelink) return;
    using Serve = int(WINAPI*)(uint32_t);
    auto serve = reinterpret_cast<Serve>(reinterpret_cast<void*>(GetProcAddress(crelink, "ServeInUserMode")));
    if (serve) serve(on ? 1 : 0);
}

} // namespace

bool FilterHookStroke(const HookTable* table, const KBDLLHOOKSTRUCT& k) noexcept {
    // The injected flag alone does not tell our input from another program's; the mark does.
    if ((k.flags & LLKHF_INJECTED) && k.dwExtraInfo == kInjectedInputMark) return false;
    if (!table) return false;
    HookStroke s;
    s.virtualKey = k.vkCode;
    s.scanCode = k.scanCode;
    s.extended = (k.flags & LLKHF_EXTENDED) != 0;
    s.up = (k.flags & LLKHF_UP) != 0;
    const HookTable::Decision d = table->Decide(StrokeOfHook(s));
    if (d.signal) SetEvent(ToHandle(d.signal));
    return d.drop;
}

Win32KeyboardHook::~Win32KeyboardHook() {
    Remove();
    WatchKeyboards(0);
}

bool Win32KeyboardHook::Install() noexcept {
    if (thread_.joinable()) return true;
    std::atomic<int> ready{0}; // 1 hooked, -1 failed
    try {
        thread_ = std::thread([this, &ready] { ThreadMain(&ready); });
    } catch (...) {
        return false;
    }
    while (ready.load() == 0) Sleep(1);
    if (ready.load() < 0) {
        thread_.join();
        return false;
    }
    ServeInUserMode(true);
    return true;
}

void Win32KeyboardHook::Remove() noexcept {
    if (!thread_.joinable()) return;
    PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    thread_.join();
    threadId_ = 0;
    ServeInUserMode(false);
}

void Win32KeyboardHook::Publish(std::unique_ptr<HookTable> table) noexcept {
    const HookTable* raw = table.release();
    // Posted behind the strokes already queued for the hook, which the old table still decides.
    if (!thread_.joinable() || !PostThreadMessageW(threadId_, kMessageTable, 0, reinterpret_cast<LPARAM>(raw)))
        FreeTable(raw);
}

Handle Win32KeyboardHook::OwnEvent(Handle clientEvent) noexcept {
    HANDLE own = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), ToHandle(clientEvent), GetCurrentProcess(), &own, EVENT_MODIFY_STATE,
                         FALSE, 0))
        return 0;
    return FromHandle(own);
}

void Win32KeyboardHook::CloseOwnEvent(Handle event) noexcept {
    if (event) CloseHandle(ToHandle(event));
}

bool Win32KeyboardHook::KeyboardPresent() noexcept {
    UINT count = 0;
    if (GetRawInputDeviceList(nullptr, &count, sizeof(RAWINPUTDEVICELIST)) != 0 || count == 0)
        return GetKeyboardType(0) != 0;
    std::vector<RAWINPUTDEVICELIST> list(count);
    const UINT got = GetRawInputDeviceList(list.data(), &count, sizeof(RAWINPUTDEVICELIST));
    if (got == static_cast<UINT>(-1)) return GetKeyboardType(0) != 0;
    for (UINT i = 0; i < got; ++i)
        if (list[i].dwType == RIM_TYPEKEYBOARD) return true;
    return false;
}

void Win32KeyboardHook::WatchKeyboards(Handle attachEvent) noexcept {
    const Handle old = attach_.exchange(attachEvent);
    if (old && old != attachEvent) CloseHandle(ToHandle(old));
}

void Win32KeyboardHook::KeyboardsChanged() noexcept {
    const bool present = KeyboardPresent();
    if (present == present_) return;
    present_ = present;
    const Handle attach = attach_.load();
    if (attach) SetEvent(ToHandle(attach));
}

LRESULT CALLBACK Win32KeyboardHook::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DEVICECHANGE && (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE)) {
        auto* self = reinterpret_cast<Win32KeyboardHook*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self) self->KeyboardsChanged();
        return TRUE;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void Win32KeyboardHook::ThreadMain(std::atomic<int>* ready) noexcept {
    MSG msg;
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE); // the thread's queue, for the table
    threadId_ = GetCurrentThreadId();
    // The hook is called on this thread between its messages; nothing here may make it wait.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    g_hook = SetWindowsHookExW(WH_KEYBOARD_LL, HookProc, GetModuleHandleW(nullptr), 0);
    if (!g_hook) {
        ready->store(-1);
        return;
    }
    present_ = KeyboardPresent();
    WNDCLASSW wc{};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kWindowClass;
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    HDEVNOTIFY notify = nullptr;
    if (window) {
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = kKeyboardInterface;
        notify = RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    }
    ready->store(1);
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (!msg.hwnd && msg.message == kMessageTable) {
            FreeTable(g_table);
            g_table = reinterpret_cast<const HookTable*>(msg.lParam);
            continue;
        }
        DispatchMessageW(&msg);
    }
    UnhookWindowsHookEx(g_hook);
    g_hook = nullptr;
    FreeTable(g_table);
    g_table = nullptr;
    // Tables posted after the quit are freed too: none may leak its events.
    while (PeekMessageW(&msg, nullptr, kMessageTable, kMessageTable, PM_REMOVE))
        if (!msg.hwnd) FreeTable(reinterpret_cast<const HookTable*>(msg.lParam));
    if (notify) UnregisterDeviceNotification(notify);
    if (window) DestroyWindow(window);
}

} // namespace tw3::engine
