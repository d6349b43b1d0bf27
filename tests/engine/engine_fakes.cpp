#include "tests/engine/engine_fakes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "client/records/text_pool.h"
#include "common/checksum.h"
#include "common/protocol.h"

namespace tw3::engine::test {

// Digits are not padded: key code 0x01E is logged as "0x1E", so expected log lines must use the
// short form. The longest result, "0x" with eight digits and the terminator, takes 11 of the 16
// characters.
std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(v));
    return text;
}

int IndexOf(KeyCode code) {
    for (int k = 0; k < kBindableKeyCount; ++k)
        if (kBindableKeys[k] == code) return k;
    return -1;
}

// The condition is tested before the deadline, so one that already holds succeeds even with a
// limit of zero. It runs in the calling thread, so whatever it reads from engine threads must be
// atomic or locked.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The attempt is counted before the device is looked for, and a failed open leaves the closed flag
// as it was.
bool FakeTransport::Open() noexcept {
    ++attempts;
    if (!present.load()) return false;
    ++opens;
    closed_ = false;
    return true;
}
// No lock is held while the hook runs, so the hook may read Requests() or start further calls on
// this transport.
void FakeTransport::Close() noexcept {
    ++closes;
    closed_ = true;
    if (onClose) onClose();
}

bool FakeTransport::Control(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outCapacity,
                            uint32_t* outLength) noexcept {
    // A request on a closed transport is counted but still recorded and answered like any other;
    // the test decides whether the count matters.
    if (closed_.load()) ++controlsWhileClosed;
    std::lock_guard<std::mutex> g(lock_);
    const auto* p = static_cast<const uint8_t*>(in);
    // The input is copied because the buffer belongs to the caller. It is recorded before an
    // answer is chosen, so requests that fail appear in the list too.
    requests_.push_back({code, std::vector<uint8_t>(p, p + inLength)});
    if (outLength) *outLength = 0;
    if (code == kIoctlCommandPrefix) {
        // Test and decrement both happen under the lock, so two threads sending prefixes can't
        // both use up the last planned failure.
        if (failPrefixes.load() > 0) {
            --failPrefixes;
            return false;
        }
        return inLength == 16 && std::memcmp(in, kCommandPrefix, 16) == 0;
    }
    if (code == kIoctlAttachQuery) {
        if (failQueries.load() > 0) {
            --failQueries;
            return false;
        }
        if (inLength != 8 || outCapacity < 4) return false;
        const int32_t state = attachState.load();
        std::memcpy(out, &state, 4);
        if (outLength) *outLength = 4;
        return true;
    }
    // An empty table is accepted as well as a full one; the session tests read it as the table
    // being withdrawn. The full size is 208 entries of 24 bytes, 4992 in all.
    return code == kIoctlSetKeyTable && (inLength == 0 || inLength == 4992);
}

std::vector<Request> FakeTransport::Requests() {
    std::lock_guard<std::mutex> g(lock_);
    return requests_;
}

// A command whose direct predecessor is no prefix is replaced by a 0xDEAD marker, so a comparison
// of codes fails. Prefix, A, B gives A and then a marker, since one prefix covers one command. A
// prefix that was made to fail is still in the record and still counts as the predecessor.
std::vector<Request> FakeTransport::Commands() {
    std::vector<Request> all = Requests(), commands;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].code == kIoctlCommandPrefix) continue;
        if (i == 0 || all[i - 1].code != kIoctlCommandPrefix) commands.push_back({0xDEAD, {}}); // unprefixed
        else commands.push_back(all[i]);
    }
    return commands;
}

// --- Library fakes -------------------------------------------------------------------------------
namespace {
FakeLibraries& L() { return FakeLibraries::Get(); }

int TW3_STDCALL InjInit(uint32_t access) {
    ++L().injectionInit;
    L().Add("Init " + Hex(access));
    return L().initResult;
}
int TW3_STDCALL InjEnd() {
    L().Add("End");
    return 1;
}
// The keyboard and mouse handles differ, 0x1111 and 0x2222, so a log line shows which of the two a
// call was given. Fetching them is not logged.
int TW3_STDCALL InjKbHandle(uint32_t* h) {
    *h = 0x1111;
    return 1;
}
int TW3_STDCALL InjMuHandle(uint32_t* h) {
    *h = 0x2222;
    return 1;
}
int TW3_STDCALL InjKeyDown(uint32_t vk, uint32_t n) {
    L().Add("KeyDown " + Hex(vk) + " " + std::to_string(n));
    return 1;
}
int TW3_STDCALL InjKeyUp(uint32_t vk, uint32_t n) {
    L().Add("KeyUp " + Hex(vk) + " " + std::to_string(n));
    return 1;
}
int TW3_STDCALL InjLeftClick(uint32_t n) {
    L().Add("LeftClick " + std::to_string(n));
    return 1;
}
int TW3_STDCALL InjSingle(uint32_t handle, uint32_t code, uint32_t release) {
    FakeLibraries& f = L();
    // The key's state and its log line change together: a test that waits for the state and then
    // clears the log must not find this line arriving afterwards.
    {
        std::lock_guard<std::mutex> g(f.lock);
        // Held codes form a set: repeated presses leave one entry, and a single release removes
        // it. Releasing a code that is not held changes nothing but the log.
        if (release) f.pressed.erase(code);
        else f.pressed.insert(code);
        f.AddLocked("Key " + Hex(handle) + " " + Hex(code) + " " + std::to_string(release));
    }
    // The hook runs after the lock is released, because a hook that called Pressed() or Log()
    // under it would deadlock on the non-recursive mutex.
    if (f.onKey) f.onKey(code, release);
    return 1;
}
int TW3_STDCALL InjMouseAction(uint32_t handle, const MouseAction* a) {
    FakeLibraries& f = L();
    {
        std::lock_guard<std::mutex> g(f.lock);
        const uint16_t flags = a->target;
        // Each release flag is its press flag doubled.
        if (flags & (kMouseLeftButtonDown | kMouseRightButtonDown | kMouseMiddleButtonDown)) f.buttons.insert(flags);
        else f.buttons.erase(static_cast<uint16_t>(flags >> 1));
        f.AddLocked("Mouse " + Hex(handle) + " " + std::to_string(a->kind) + " " + std::to_string(a->mode) + " " +
                    Hex(a->target));
    }
    return 1;
}
int TW3_STDCALL KemdoFn(uint32_t code) {
    L().Add("Kemdo " + Hex(code));
    return 1;
}
int TW3_STDCALL Kemdo2Fn(uint32_t code, const char16_t* text, uint32_t zero) {
    std::string t;
    // The log is plain ASCII, so each UTF-16 unit from 0x80 up becomes one question mark and a
    // surrogate pair becomes two.
    for (const char16_t* p = text; *p; ++p) t += static_cast<char>(*p < 0x80 ? *p : '?');
    L().Add("Kemdo2 " + Hex(code) + " [" + t + "] " + std::to_string(zero));
    return 1;
}
// Like Crelink.dll, a request on another selector or with a wrong check sum is refused.
bool CrelinkAccepts(const char* what, const DeviceSelector* s, const DeviceSelector& expected, CrelinkCallback cb,
                    uint32_t tag, uint32_t check, const uint8_t* data = nullptr, uint32_t length = 0) {
    // The callback enters the check sum as the low 32 bits of its address, so the upper half is
    // dropped on a 64-bit build.
    const uint32_t value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cb));
    if (std::memcmp(s, &expected, sizeof expected) == 0 && check == CrelinkCheckSum(*s, value, tag, data, length))
        return true;
    L().Add(std::string(what) + " refused: selector or check sum");
    return false;
}
// Writes and reads draw unit ids from one counter that Reset sets to 1. A refused request returns
// 0, takes no id and leaves the caller's unit untouched.
int TW3_STDCALL CrelinkStatusWrite(const DeviceSelector* s, CrelinkCallback cb, uint32_t tag, const uint8_t* data,
                                   uint32_t length, uint32_t check, uint32_t* unit) {
    if (!CrelinkAccepts("StatusWrite", s, kSelectorKeyboardLeds, cb, tag, check, data, length)) return 0;
    *unit = L().nextUnitId++;
    L().Add("StatusWrite " + Hex(s->usagePage) + " " + Hex(tag) + " " + std::to_string(length) + " {" +
            std::to_string(data[0]) + "," + std::to_string(data[1]) + "} id " + std::to_string(*unit));
    return 1;
}
int TW3_STDCALL CrelinkAsyncRead(const DeviceSelector* s, CrelinkCallback cb, uint32_t tag, uint32_t check,
                                 uint32_t* unit) {
    if (!CrelinkAccepts("AsyncRead", s, kSelectorKeyboardKeys, cb, tag, check)) return 0;
    *unit = L().nextUnitId++;
    L().Add("AsyncRead " + Hex(s->usagePage) + " " + Hex(tag) + " id " + std::to_string(*unit));
    return 1;
}
int TW3_STDCALL CrelinkDeleteUnit(uint32_t unit) {
    L().Add("DeleteUnit " + std::to_string(unit));
    return 1;
}
int TW3_STDCALL CrelinkDeleteHandle(CrelinkCallback) {
    L().Add("DeleteHandle");
    return 1;
}
int TW3_STDCALL CrelinkInitFn(uint32_t tag) {
    L().Add("Crelink.Init " + Hex(tag));
    return 1;
}
int TW3_STDCALL CrelinkEndFn(uint32_t tag) {
    L().Add("Crelink.End " + Hex(tag));
    return 1;
}
} // namespace

FakeLibraries& FakeLibraries::Get() {
    static FakeLibraries instance;
    return instance;
}

void FakeLibraries::Add(std::string entry) {
    std::lock_guard<std::mutex> g(lock);
    AddLocked(std::move(entry));
}

// Split from Add so that a caller already holding the lock can change the held keys and log in one
// step. Quiet suppresses the log alone; held keys and buttons are still tracked.
void FakeLibraries::AddLocked(std::string entry) {
    if (!quiet) log.push_back(std::move(entry));
}

void FakeLibraries::Reset() {
    std::lock_guard<std::mutex> g(lock);
    log.clear();
    pressed.clear();
    buttons.clear();
    injectionInit = 0;
    initResult = 1;
    nextUnitId = 1;
    quiet = false;
    // The hook may capture a test's local variables, so it must not survive into the next test.
    onKey = nullptr;
}

// Unlike Reset, this keeps held keys, counters and the hook, so a test can drop its set-up calls
// and look at what follows.
void FakeLibraries::Clear() {
    std::lock_guard<std::mutex> g(lock);
    log.clear();
}

std::vector<std::string> FakeLibraries::Log() {
    std::lock_guard<std::mutex> g(lock);
    return log;
}
std::set<uint32_t> FakeLibraries::Pressed() {
    std::lock_guard<std::mutex> g(lock);
    return pressed;
}
std::set<uint16_t> FakeLibraries::Buttons() {
    std::lock_guard<std::mutex> g(lock);
    return buttons;
}

EngineLibraries FakeLibraries::Tables() const {
    EngineLibraries t;
    t.injection.Init = InjInit;
    t.injection.End = InjEnd;
    t.injection.BackInKbGetHandle = InjKbHandle;
    t.injection.BackInMuGetHandle = InjMuHandle;
    t.injection.KeyDown = InjKeyDown;
    t.injection.KeyUp = InjKeyUp;
    t.injection.LeftClick = InjLeftClick;
    t.injection.VKSendWinMakeCodeSingle_KB = InjSingle;
    t.injection.VKSendKeyAction_MU = InjMouseAction;
    t.kemdo.Kemdo = KemdoFn;
    t.kemdo.Kemdo2 = Kemdo2Fn;
    t.crelink.Init = CrelinkInitFn;
    t.crelink.End = CrelinkEndFn;
    t.crelink.RequestStatusWrite = CrelinkStatusWrite;
    t.crelink.RequestAsyncRead = CrelinkAsyncRead;
    t.crelink.DeleteRequestFromUnitId = CrelinkDeleteUnit;
    t.crelink.DeleteRequestFromHandle = CrelinkDeleteHandle;
    return t;
}

// --- Editing profile -----------------------------------------------------------------------------
EditingProfile::EditingProfile() : block(new ProfileBlock{}), strings(kBindingCount), sizes(kBindingCount, 0) {}

void EditingProfile::Bind(int slot, BindingKind kind, uint32_t payload) {
    block->bindings[slot].kind = static_cast<uint16_t>(kind);
    block->bindings[slot].payload = payload;
}

void EditingProfile::SetText(int slot, BindingKind kind, std::u16string text) {
    Bind(slot, kind, 0);
    textBytes -= sizes[slot];
    strings[slot] = std::move(text);
    sizes[slot] = static_cast<uint32_t>(strings[slot].size() * 2 + 2);
    textBytes += sizes[slot];
}

void EditingProfile::AddMacro(uint16_t id, std::vector<MacroEvent> steps) {
    MacroRecord m{};
    m.macroId = id;
    m.eventCount = static_cast<uint16_t>(steps.size());
    for (size_t i = 0; i < steps.size() && i < kMacroStepsMax; ++i) m.steps[i] = steps[i];
    macros.push_back(m);
}

EditingProfileView EditingProfile::View() {
    // Laid out as the profile side lays out its texts: the offsets land in this block.
    pool.assign(textBytes, 0);
    LayOutTexts(
        block->bindings, [this](int slot) { return sizes[slot] ? &strings[slot] : nullptr; }, pool.data(), pool.size());
    EditingProfileView v;
    v.block = block.get();
    v.macros = macros.data();
    v.macroCount = static_cast<uint16_t>(macros.size());
    v.pool = pool.data();
    v.poolBytes = textBytes;
    return v;
}

EngineFixture::EngineFixture(bool realTime) : realTime(realTime) {
    FakeLibraries::Get().Reset();
    engine = std::make_unique<Engine>(EngineHost{events, ClockPort(), transport, keyState, &gate}, ui,
                                      FakeLibraries::Get().Tables());
}

// The engine was given the other members as its ports, so it has to end while they still exist.
EngineFixture::~EngineFixture() { engine.reset(); }

bool FakeSessionNotify::Load() noexcept {
    FakeLibraries::Get().Add(available ? "WTS Load" : "WTS Load: missing");
    return available;
}

uint32_t FakeSessionNotify::Register(void* window) noexcept {
    const uint64_t now = NowMs();
    {
        std::lock_guard<std::mutex> g(lock_);
        attempts_.push_back(now);
    }
    const uint32_t result = now >= readyAfterMs && !refuseWhenReady ? 0 : kRpcInvalidBinding;
    FakeLibraries::Get().Add("WTS Register " + std::to_string(reinterpret_cast<uintptr_t>(window)) + ": " +
                             std::to_string(result));
    return result;
}

void FakeSessionNotify::Unregister(void* window) noexcept {
    FakeLibraries::Get().Add("WTS Unregister " + std::to_string(reinterpret_cast<uintptr_t>(window)));
}

SessionNotifyPort::Wake FakeSessionNotify::Wait(uint32_t timeoutMs, bool watchReady) noexcept {
    std::unique_lock<std::mutex> g(lock_);
    if (holdWaits) stopped_.wait(g, [this] { return stop_; });
    if (stop_) return Wake::Stopped;
    const uint64_t now = NowMs(), until = now + timeoutMs;
    if (watchReady && readyAfterMs <= until) {
        clock_.now.store(startUs_ + std::max(now, readyAfterMs) * 1000);
        return Wake::Ready;
    }
    clock_.now.store(startUs_ + until * 1000);
    return Wake::TimedOut;
}

void FakeSessionNotify::Stop() noexcept {
    std::lock_guard<std::mutex> g(lock_);
    stop_ = true;
    stopped_.notify_all();
}

void FakeSessionNotify::Unload() noexcept { FakeLibraries::Get().Add("WTS Unload"); }

std::vector<uint64_t> FakeSessionNotify::Attempts() {
    std::lock_guard<std::mutex> g(lock_);
    return attempts_;
}

// The records are chained from notification to request to transfer to report. The value is stored
// low byte first: 0x1234 becomes 0x34, 0x12.
FakeNotification::FakeNotification(uint32_t kind, uint32_t tag, uint16_t value) {
    notification.kind = kind;
    notification.request = &request;
    request.tag = tag;
    request.transfer = &transfer;
    transfer.length = 2;
    transfer.bytes = report;
    report[0] = static_cast<uint8_t>(value);
    report[1] = static_cast<uint8_t>(value >> 8);
}

} // namespace tw3::engine::test
