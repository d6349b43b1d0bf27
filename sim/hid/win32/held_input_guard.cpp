#include "sim/hid/win32/held_input_guard.h"

#include <cstdio>
#include <cwchar>
#include <mutex>
#include <string>

#include "common/win32/owners.h"

namespace tw3::simhid {
namespace {

constexpr size_t kMaxHeld = 64;

// The release of each key and button held, ready to send. Both processes are 32-bit, so INPUT
// has the same layout on either side.
struct HeldRecordData {
    volatile LONG count;
    INPUT releases[kMaxHeld];
};

std::wstring RecordName(DWORD processId) { return L"Local\\tw3simhid-held-" + std::to_wstring(processId); }

bool SameKey(const KEYBDINPUT& a, const KEYBDINPUT& b) {
    const DWORD kind = KEYEVENTF_EXTENDEDKEY | KEYEVENTF_SCANCODE;
    return a.wVk == b.wVk && a.wScan == b.wScan && (a.dwFlags & kind) == (b.dwFlags & kind);
}

// The release that undoes a mouse button press (0 for anything else), and the release a release
// flag stands for.
DWORD ReleaseOfPress(DWORD flags) {
    if (flags & MOUSEEVENTF_LEFTDOWN) return MOUSEEVENTF_LEFTUP;
    if (flags & MOUSEEVENTF_RIGHTDOWN) return MOUSEEVENTF_RIGHTUP;
    if (flags & MOUSEEVENTF_MIDDLEDOWN) return MOUSEEVENTF_MIDDLEUP;
    if (flags & MOUSEEVENTF_XDOWN) return MOUSEEVENTF_XUP;
    return 0;
}
DWORD ReleaseIn(DWORD flags) {
    if (flags & MOUSEEVENTF_LEFTUP) return MOUSEEVENTF_LEFTUP;
    if (flags & MOUSEEVENTF_RIGHTUP) return MOUSEEVENTF_RIGHTUP;
    if (flags & MOUSEEVENTF_MIDDLEUP) return MOUSEEVENTF_MIDDLEUP;
    if (flags & MOUSEEVENTF_XUP) return MOUSEEVENTF_XUP;
    return 0;
}

struct RecordState {
    std::mutex lock;
    win32::UniqueHandle mapping;
    HeldRecordData* data = nullptr;
    INPUT held[kMaxHeld] = {};
    size_t count = 0;
};

RecordState& State() {
    static auto* state = new RecordState(); // never destroyed: the library stays mapped until the end
    return *state;
}

bool StartGuard() {
    wchar_t library[MAX_PATH], system[MAX_PATH];
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&State), &self))
        return false;
    const DWORD libraryLength = GetModuleFileNameW(self, library, MAX_PATH);
    const UINT systemLength = GetSystemDirectoryW(system, MAX_PATH);
    if (libraryLength == 0 || libraryLength >= MAX_PATH || systemLength == 0 || systemLength >= MAX_PATH) return false;
    const std::wstring program = std::wstring(system) + L"\\rundll32.exe";
    std::wstring command =
        L"\"" + program + L"\" \"" + library + L"\",HeldInputGuard " + std::to_wstring(GetCurrentProcessId());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW | DETACHED_PROCESS,
                        nullptr, system, &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

} // namespace

bool HeldInputRecord::Start() noexcept {
    RecordState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.data) return true;
    win32::UniqueHandle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                   sizeof(HeldRecordData), RecordName(GetCurrentProcessId()).c_str()));
    if (!mapping) return false;
    auto* data = static_cast<HeldRecordData*>(MapViewOfFile(mapping.Get(), FILE_MAP_WRITE, 0, 0, 0));
    if (!data) return false;
    if (!StartGuard()) {
        UnmapViewOfFile(data);
        return false;
    }
    s.mapping = std::move(mapping);
    s.data = data;
    return true;
}

void HeldInputRecord::Note(const INPUT* inputs, size_t count) noexcept {
    RecordState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    for (size_t i = 0; i < count; ++i) {
        const INPUT& in = inputs[i];
        size_t at = s.count;
        if (in.type == INPUT_KEYBOARD) {
            for (size_t n = 0; n < s.count; ++n)
                if (SameKey(s.held[n].ki, in.ki)) at = n;
            const bool release = (in.ki.dwFlags & KEYEVENTF_KEYUP) != 0;
            if (!release && at == s.count && s.count < kMaxHeld) {
                s.held[s.count] = in;
                s.held[s.count++].ki.dwFlags |= KEYEVENTF_KEYUP;
            } else if (release && at < s.count) {
                s.held[at] = s.held[--s.count];
            }
        } else if (in.type == INPUT_MOUSE) {
            const DWORD up = ReleaseOfPress(in.mi.dwFlags), upOf = ReleaseIn(in.mi.dwFlags);
            const DWORD key = up ? up : upOf;
            if (!key) continue;
            for (size_t n = 0; n < s.count; ++n)
                if (s.held[n].type == INPUT_MOUSE && s.held[n].mi.dwFlags == key &&
                    s.held[n].mi.mouseData == in.mi.mouseData)
                    at = n;
            if (up && at == s.count && s.count < kMaxHeld) {
                INPUT release{};
                release.type = INPUT_MOUSE;
                release.mi.dwFlags = up;
                release.mi.mouseData = in.mi.mouseData;
                s.held[s.count++] = release;
            } else if (upOf && at < s.count) {
                s.held[at] = s.held[--s.count];
            }
        }
    }
    if (!s.data) return;
    // The count goes down first and up last, so a process killed in between leaves a record that is
    // short, never one that names an entry half written.
    InterlockedExchange(&s.data->count, 0);
    for (size_t n = 0; n < s.count; ++n) s.data->releases[n] = s.held[n];
    InterlockedExchange(&s.data->count, static_cast<LONG>(s.count));
}

} // namespace tw3::simhid

extern "C" void CALLBACK HeldInputGuardW(HWND, HINSTANCE, LPWSTR commandLine, int) {
    using namespace tw3;
    const DWORD processId = commandLine ? static_cast<DWORD>(std::wcstoul(commandLine, nullptr, 10)) : 0;
    if (processId == 0) return;
    win32::UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, processId));
    win32::UniqueHandle mapping(OpenFileMappingW(FILE_MAP_READ, FALSE, simhid::RecordName(processId).c_str()));
    if (!process || !mapping) return;
    const auto* data = static_cast<const simhid::HeldRecordData*>(MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 0));
    if (!data) return;
    WaitForSingleObject(process.Get(), INFINITE);
    const LONG count = data->count;
    if (count > 0 && static_cast<size_t>(count) <= simhid::kMaxHeld) {
        INPUT releases[simhid::kMaxHeld];
        for (LONG n = 0; n < count; ++n) releases[n] = data->releases[n];
        SendInput(static_cast<UINT>(count), releases, sizeof(INPUT));
    }
    UnmapViewOfFile(data);
}
