/*
 * Carries out the engine's port calls with Win32: events, time and sleeping, key state, library
 * loading and the link to the keyboard filter. Events and modules leave here as plain numbers, and
 * the caller owns them until it passes them to CloseEvent or Unload. The filter link is chosen
 * once by CreateFilterTransport and then used in the order Open, Control, Close; both kinds keep a
 * null handle_ while closed. The pipe link runs its requests one at a time under its lock, and the
 * clock guards its count of precise sections with another.
 */
#include "client/engine/win32_ports.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "client/engine/pipe_protocol.h"
#include "common/protocol.h"
#include "common/utf16.h"

namespace tw3::engine {

namespace {

HANDLE ToHandle(Handle h) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(h)); }
Handle FromHandle(HANDLE h) { return static_cast<Handle>(reinterpret_cast<uintptr_t>(h)); }

// ReadFile may deliver less than was asked for, so the loop goes on from where it stopped: of 12
// bytes, a first read of 5 leaves 7. An error or an empty read gives false, and the buffer may
// then be partly filled.
bool ReadExactly(HANDLE pipe, void* buffer, DWORD length) {
    auto* p = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        DWORD got = 0;
        if (!ReadFile(pipe, p, length, &got, nullptr) || got == 0) return false;
        p += got;
        length -= got;
    }
    return true;
}

bool WriteExactly(HANDLE pipe, const void* buffer, DWORD length) {
    const auto* p = static_cast<const uint8_t*>(buffer);
    while (length > 0) {
        DWORD put = 0;
        // A write that reports success but moves no bytes counts as a failure; otherwise the loop
        // could spin without progress.
        if (!WriteFile(pipe, p, length, &put, nullptr) || put == 0) return false;
        p += put;
        length -= put;
    }
    return true;
}

// Declared here because the SDK level we build for predates them.
constexpr DWORD kHighResolutionTimer = 0x00000002; // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
constexpr int kProcessPowerThrottling = 4;         // ProcessPowerThrottling
constexpr ULONG kIgnoreTimerResolution = 0x4;      // PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION
// SetProcessInformation reads this memory directly and is told its size, so the order and width of
// the fields must stay as they are.
struct PowerThrottlingState {
    ULONG version;
    ULONG controlMask;
    ULONG stateMask;
};
using SetProcessInformationFn = BOOL(WINAPI*)(HANDLE, int, LPVOID, DWORD);
using CreateWaitableTimerExWFn = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LPCWSTR, DWORD, DWORD);
using TimePeriodFn = UINT(WINAPI*)(UINT);

template <typename Function>
Function SystemFunction(const wchar_t* library, const char* name) {
    HMODULE module = GetModuleHandleW(library);
    if (!module) {
        wchar_t path[MAX_PATH];
        const UINT n = GetSystemDirectoryW(path, MAX_PATH);
        // When the buffer is too small, GetSystemDirectoryW returns the size it needs, which this
        // test turns away as well. The 1 is for the backslash added below.
        if (n == 0 || n + 1 + wcslen(library) >= MAX_PATH) return nullptr;
        std::wstring full(path, n);
        full += L"\\";
        full += library;
        module = LoadLibraryW(full.c_str());
    }
    if (!module) return nullptr;
    FARPROC address = GetProcAddress(module, name);
    Function f = nullptr;
    static_assert(sizeof f == sizeof address);
    // The bits are copied because the two function pointer types differ; a name that was not found
    // comes through as null, which callers test for.
    std::memcpy(&f, &address, sizeof f);
    return f;
}

// One high-resolution timer per sleeping thread; 0 when the system has none.
HANDLE ThreadTimer() {
    // The initializer runs at the thread's first precise sleep. A null result is kept too, so that
    // thread does not try again and goes on using Sleep.
    thread_local HANDLE timer = [] {
        auto create = SystemFunction<CreateWaitableTimerExWFn>(L"kernel32.dll", "CreateWaitableTimerExW");
        HANDLE t = create ? create(nullptr, nullptr, kHighResolutionTimer, TIMER_ALL_ACCESS) : nullptr;
        return t;
    }();
    return timer;
}

} // namespace

// --- Events ----------------------------------------------------------------------------------------
Handle Win32Events::CreateNamedEvent(std::u16string_view name) noexcept {
    const std::u16string n(name);
    // The event resets itself and starts unset, so one SetEvent releases one wait. If a named
    // event already exists, the call opens that one; on failure the result is 0.
    HANDLE h = CreateEventW(nullptr, FALSE, FALSE, n.empty() ? nullptr : AsWide(n.c_str()));
    return FromHandle(h);
}
void Win32Events::CloseEvent(Handle event) noexcept { CloseHandle(ToHandle(event)); }
// The leading :: is needed to reach the system function, as the plain name means this method here.
void Win32Events::SetEvent(Handle event) noexcept { ::SetEvent(ToHandle(event)); }
int Win32Events::WaitAny(const Handle* handles, int count, uint32_t timeoutMs) noexcept {
    // The upper limit also keeps the loop below inside hs.
    if (count <= 0 || count > MAXIMUM_WAIT_OBJECTS) return kWaitFailed;
    HANDLE hs[MAXIMUM_WAIT_OBJECTS];
    for (int i = 0; i < count; ++i) hs[i] = ToHandle(handles[i]);
    const DWORD r = WaitForMultipleObjects(static_cast<DWORD>(count), hs, FALSE, timeoutMs);
    // With three handles, a result of WAIT_OBJECT_0 + 2 returns 2, the index in the caller's
    // array. If several are set, the lowest index wins. Results that are neither an index nor a
    // timeout end as kWaitFailed.
    if (r < WAIT_OBJECT_0 + static_cast<DWORD>(count)) return static_cast<int>(r - WAIT_OBJECT_0);
    if (r == WAIT_TIMEOUT) return kWaitTimedOut;
    return kWaitFailed;
}

// --- Clock -----------------------------------------------------------------------------------------
Win32Clock::Win32Clock() {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    // NowUs divides by this value, so it must not be zero.
    frequency_ = f.QuadPart > 0 ? f.QuadPart : 1;
    setProcessInformation_ =
        reinterpret_cast<void*>(SystemFunction<SetProcessInformationFn>(L"kernel32.dll", "SetProcessInformation"));
    timeBeginPeriod_ = reinterpret_cast<void*>(SystemFunction<TimePeriodFn>(L"winmm.dll", "timeBeginPeriod"));
    timeEndPeriod_ = reinterpret_cast<void*>(SystemFunction<TimePeriodFn>(L"winmm.dll", "timeEndPeriod"));
}

uint64_t Win32Clock::NowUs() noexcept {
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    const uint64_t ticks = static_cast<uint64_t>(c.QuadPart);
    const uint64_t f = static_cast<uint64_t>(frequency_);
    // The remainder of a second is scaled apart from the whole seconds: with f = 3000000 and
    // 7500000 ticks, 2 * 1000000 + 1500000 * 1000000 / 3000000 = 2500000.
    return ticks / f * 1000000 + ticks % f * 1000000 / f;
}

void Win32Clock::SleepUntilUs(uint64_t deadlineUs) noexcept {
    const uint64_t now = NowUs();
    // This test also protects the subtraction below, which is unsigned and would wrap to a huge
    // wait for a deadline already past.
    if (deadlineUs <= now) return;
    const uint64_t wait = deadlineUs - now;
    bool precise;
    {
        // The lock covers only the reading of the count; held through the sleep, it would block
        // BeginPrecise and EndPrecise for that long.
        std::lock_guard<std::mutex> guard(lock_);
        precise = precise_ > 0;
    }
    if (precise) {
        if (HANDLE timer = ThreadTimer()) {
            LARGE_INTEGER due;
            // A negative due time means relative to now, so a wait of 1500 us is set as -15000.
            due.QuadPart = -static_cast<LONGLONG>(wait * 10); // relative, 100 ns units
            if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
                WaitForSingleObject(timer, INFINITE);
                return;
            }
        }
    }
    // Reached outside a precise section, or when the timer could not be made or set. The wait is
    // rounded up to whole milliseconds: 2001 us gives Sleep(3).
    Sleep(static_cast<DWORD>((wait + 999) / 1000));
}

void Win32Clock::BeginPrecise() noexcept {
    std::lock_guard<std::mutex> guard(lock_);
    // Only the step from 0 to 1 changes the system settings; nested sections just add to the
    // count.
    if (precise_++ > 0) return;
    // A tray program's hidden windows would otherwise let Windows 11 ignore the raised resolution.
    if (setProcessInformation_) {
        // The control mask names the setting and the zero state mask switches it off, which asks
        // Windows to honour the timer resolution.
        PowerThrottlingState state{1, kIgnoreTimerResolution, 0};
        reinterpret_cast<SetProcessInformationFn>(setProcessInformation_)(GetCurrentProcess(), kProcessPowerThrottling,
                                                                          &state, sizeof state);
    }
    if (timeBeginPeriod_) reinterpret_cast<TimePeriodFn>(timeBeginPeriod_)(1);
}

void Win32Clock::EndPrecise() noexcept {
    std::lock_guard<std::mutex> guard(lock_);
    // Only the step from 1 to 0 goes on, and its argument must match the 1 given to
    // timeBeginPeriod. The throttling request is left in force.
    if (precise_ == 0 || --precise_ > 0) return;
    if (timeEndPeriod_) reinterpret_cast<TimePeriodFn>(timeEndPeriod_)(1);
}

// --- Key state ---------------------------------------------------------------------------------------
bool Win32KeyState::IsDown(uint8_t virtualKey) noexcept {
    // The asynchronous state: the stop runs on threads whose own input state would be stale.
    return (GetAsyncKeyState(virtualKey) & 0x8000) != 0;
}

// --- Libraries -------------------------------------------------------------------------------------
LibraryPort::Module Win32Libraries::Load(std::u16string_view fullPath) noexcept {
    // A string_view need not end in a NUL, which the loader requires, so the path is copied first.
    const std::u16string path(fullPath);
    // By full path, and the library's own dependencies from its folder, never the search path.
    return reinterpret_cast<Module>(LoadLibraryExW(AsWide(path.c_str()), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}
void* Win32Libraries::Find(Module module, const char* name) noexcept {
    FARPROC address = GetProcAddress(reinterpret_cast<HMODULE>(module), name);
    void* p = nullptr;
    // A function address is carried over as data by its bytes; a name the library does not export
    // gives null.
    std::memcpy(&p, &address, sizeof p);
    return p;
}
// Pointers obtained through Find must not be called once the library's last reference is gone.
void Win32Libraries::Unload(Module module) noexcept { FreeLibrary(reinterpret_cast<HMODULE>(module)); }

std::u16string Win32Libraries::ProgramFolder() {
    wchar_t path[MAX_PATH + 1];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
    // A return of the full buffer size, MAX_PATH + 1, means that the path was cut short, so it is
    // refused rather than used.
    if (n == 0 || n > MAX_PATH) return u"";
    std::u16string full(FromWide(path), n);
    // The backslash stays, so a file name can be appended directly. Without a backslash, npos + 1
    // wraps to 0 and the result is empty.
    return full.substr(0, full.find_last_of(u'\\') + 1);
}

std::u16string Win32Libraries::SystemFolder() {
    wchar_t path[MAX_PATH];
    const UINT n = GetSystemDirectoryW(path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return u"";
    return std::u16string(FromWide(path), n) + u"\\";
}

// --- Device transport ---------------------------------------------------------------------------------
Win32DeviceTransport::Win32DeviceTransport(std::u16string path) : path_(std::move(path)) {}
Win32DeviceTransport::~Win32DeviceTransport() { Close(); }

bool Win32DeviceTransport::Open() noexcept {
    if (handle_) return true;
    HANDLE h = CreateFileW(AsWide(path_.c_str()), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, which is not null; storing it would
    // make the link look open.
    if (h == INVALID_HANDLE_VALUE) return false;
    handle_ = h;
    return true;
}

// Clearing handle_ lets Close be called again, as the destructor does after an explicit Close.
void Win32DeviceTransport::Close() noexcept {
    if (handle_) CloseHandle(handle_);
    handle_ = nullptr;
}

bool Win32DeviceTransport::Control(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outCapacity,
                                   uint32_t* outLength) noexcept {
    DWORD got = 0;
    // The handle was opened without overlapped mode, so this waits until the driver has finished.
    // The call needs a place for the byte count even when the caller passes no outLength.
    const BOOL ok = DeviceIoControl(handle_, code, const_cast<void*>(in), inLength, out, outCapacity, &got, nullptr);
    if (outLength) *outLength = got;
    return ok != 0;
}

// --- Pipe transport -----------------------------------------------------------------------------------
Win32PipeTransport::Win32PipeTransport(std::u16string pipeName) : name_(std::move(pipeName)) {}
Win32PipeTransport::~Win32PipeTransport() { Close(); }

bool Win32PipeTransport::Open() noexcept {
    std::lock_guard<std::mutex> guard(lock_);
    if (handle_) return true;
    HANDLE h = CreateFileW(AsWide(name_.c_str()), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    handle_ = h;
    return true;
}

void Win32PipeTransport::Close() noexcept {
    std::lock_guard<std::mutex> guard(lock_);
    if (handle_) CloseHandle(handle_);
    handle_ = nullptr;
}

bool Win32PipeTransport::Control(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outCapacity,
                                 uint32_t* outLength) noexcept {
    if (outLength) *outLength = 0;
    if (inLength > kPipeMaxPayload || outCapacity > kPipeMaxPayload) return false;
    // Held from the request to the end of its answer, so that two threads cannot mix their bytes
    // or take each other's answers.
    std::lock_guard<std::mutex> guard(lock_);
    if (!handle_) return false;
    // Building the vectors can throw, and an exception leaving a noexcept method would end the
    // process.
    try {
        const std::vector<uint8_t> request = EncodePipeRequest(code, in, inLength, outCapacity);
        if (!WriteExactly(handle_, request.data(), static_cast<DWORD>(request.size()))) return false;
        uint8_t header[kPipeAnswerHeader];
        if (!ReadExactly(handle_, header, sizeof header)) return false;
        bool ok = false;
        uint32_t length = 0;
        if (!DecodePipeAnswerHeader(header, ok, length)) return false;
        std::vector<uint8_t> answer(length);
        if (length && !ReadExactly(handle_, answer.data(), length)) return false;
        // Refused only after it was read in full, so its bytes do not stand in front of the next
        // header. With room for 8 and an answer of 12, the caller gets false and a length of 0.
        if (length > outCapacity) return false;
        if (length) std::memcpy(out, answer.data(), length);
        if (outLength) *outLength = length;
        // This is the simulator's own result, so a complete exchange can still return false, with
        // outLength and out filled.
        return ok;
    } catch (...) {
        return false;
    }
}

std::unique_ptr<FilterTransport> CreateFilterTransport() {
    wchar_t value[512];
    const DWORD n = GetEnvironmentVariableW(L"TW3_FILTER_PIPE", value, 512);
    // 0 means unset or empty. A value that does not fit returns the size it needs, at least 512,
    // and is ignored.
    if (n > 0 && n < 512) {
        const std::u16string pipe(FromWide(value), n);
        // rfind with position 0 tests only the start of the string, so a value that merely
        // contains the prefix later does not count.
        if (pipe.rfind(u"\\\\.\\pipe\\", 0) == 0) return std::make_unique<Win32PipeTransport>(pipe);
    }
    return std::make_unique<Win32DeviceTransport>(kFilterDevicePath);
}

} // namespace tw3::engine
