#include "client/engine/win32/precise_clock.h"

#include <cstring>
#include <cwchar>
#include <string>

#include "common/function_table.h"
#include "common/win32/owners.h"
#include "common/win32/winapi.h"

namespace tw3::engine {

namespace {

// Declared here because the SDK level we build for predates them.
constexpr DWORD kHighResolutionTimer = 0x00000002; // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
constexpr int kProcessPowerThrottling = 4;         // ProcessPowerThrottling
constexpr ULONG kIgnoreTimerResolution = 0x4;      // PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION
struct PowerThrottlingState {
    ULONG version;
    ULONG controlMask;
    ULONG stateMask;
};
using SetProcessInformationFn = BOOL(WINAPI*)(HANDLE, int, LPVOID, DWORD);
using CreateWaitableTimerExWFn = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LPCWSTR, DWORD, DWORD);
using TimePeriodFn = UINT(WINAPI*)(UINT);

// A system library, which stays loaded for the life of the process; null when it cannot be had.
HMODULE SystemModule(const wchar_t* library) {
    if (HMODULE module = GetModuleHandleW(library)) return module;
    wchar_t path[MAX_PATH];
    const UINT n = GetSystemDirectoryW(path, MAX_PATH);
    if (n == 0 || n + 1 + wcslen(library) >= MAX_PATH) return nullptr;
    std::wstring full(path, n);
    full += L"\\";
    full += library;
    return LoadLibraryW(full.c_str());
}

// One high-resolution timer per sleeping thread, closed when the thread ends; 0 when the system
// has none.
HANDLE ThreadTimer() {
    static const CreateWaitableTimerExWFn create = [] {
        CreateWaitableTimerExWFn found = nullptr;
        BindFunctions(win32::ExportsOf(SystemModule(L"kernel32.dll")), Optional{"CreateWaitableTimerExW", found});
        return found;
    }();
    thread_local const win32::UniqueHandle timer(
        create ? create(nullptr, nullptr, kHighResolutionTimer, TIMER_ALL_ACCESS) : nullptr);
    return timer.Get();
}

} // namespace

Win32Clock::Win32Clock() {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    frequency_ = f.QuadPart > 0 ? f.QuadPart : 1;
    // Each is there only on the systems that have it; the clock works without any of them.
    BindFunctions(win32::ExportsOf(SystemModule(L"kernel32.dll")),
                  Optional{"SetProcessInformation", setProcessInformation_});
    BindFunctions(win32::ExportsOf(SystemModule(L"winmm.dll")), Optional{"timeBeginPeriod", timeBeginPeriod_},
                  Optional{"timeEndPeriod", timeEndPeriod_});
}

uint64_t Win32Clock::NowUs() noexcept {
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    const uint64_t ticks = static_cast<uint64_t>(c.QuadPart);
    const uint64_t f = static_cast<uint64_t>(frequency_);
    // Whole seconds are split off first to keep the product small: at 10 MHz, 25000005 ticks give
    // 2000000 + 5000005 * 1000000 / 10000000 = 2500000. Multiplying all the ticks at once would
    // overflow 64 bits after about 21 days.
    return ticks / f * 1000000 + ticks % f * 1000000 / f;
}

void Win32Clock::SleepUntilUs(uint64_t deadlineUs) noexcept {
    const uint64_t now = NowUs();
    if (deadlineUs <= now) return;
    const uint64_t wait = deadlineUs - now;
    bool precise;
    {
        std::lock_guard<std::mutex> guard(lock_);
        precise = precise_ > 0;
    }
    if (precise) {
        if (HANDLE timer = ThreadTimer()) {
            LARGE_INTEGER due;
            due.QuadPart = -static_cast<LONGLONG>(wait * 10); // relative, 100 ns units
            if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
                WaitForSingleObject(timer, INFINITE);
                return;
            }
        }
    }
    // Rounded up so that the request is not shorter than the wait: 1500 us becomes Sleep(2).
    Sleep(static_cast<DWORD>((wait + 999) / 1000));
}

void Win32Clock::BeginPrecise() noexcept {
    std::lock_guard<std::mutex> guard(lock_);
    if (precise_++ > 0) return;
    // A tray program's hidden windows would otherwise let Windows 11 ignore the raised resolution.
    if (setProcessInformation_) {
        PowerThrottlingState state{1, kIgnoreTimerResolution, 0};
        reinterpret_cast<SetProcessInformationFn>(setProcessInformation_)(GetCurrentProcess(), kProcessPowerThrottling,
                                                                          &state, sizeof state);
    }
    if (timeBeginPeriod_) reinterpret_cast<TimePeriodFn>(timeBeginPeriod_)(1);
}

void Win32Clock::EndPrecise() noexcept {
    std::lock_guard<std::mutex> guard(lock_);
    // An End without a Begin stops at the first test, so the count cannot go below zero; with two
    // sections open, the first End only counts down.
    if (precise_ == 0 || --precise_ > 0) return;
    if (timeEndPeriod_) reinterpret_cast<TimePeriodFn>(timeEndPeriod_)(1);
}

} // namespace tw3::engine
