// Fakes of the engine's ports and of the three libraries it calls, shared by the engine tests
// and benchmarks. The library fakes are process-wide because the engine reaches them through
// plain function pointers; each test resets them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "client/engine/client_lifecycle.h"
#include "client/engine/engine.h"
#include "client/engine/in_process_events.h"
#include "client/engine/session_registration.h"
#include "client/engine/steady_clock.h"
#include "common/crelink_notification.h"

namespace tw3::engine::test {

// Virtual time for single-threaded tests: sleeps return at once and move the time on.
class FakeClock final : public Clock {
public:
    uint64_t NowUs() noexcept override { return now.load(); }
    void SleepUntilUs(uint64_t deadline) noexcept override {
        if (deadline > now.load()) now.store(deadline);
        ++sleeps;
        if (afterSleep) afterSleep(now.load());
    }
    void BeginPrecise() noexcept override { ++precise; }
    void EndPrecise() noexcept override { --precise; }
    std::atomic<uint64_t> now{1000000};
    int sleeps = 0;
    int precise = 0;
    std::function<void(uint64_t)> afterSleep;
};

// Real time that counts its sleeps, so a test can tell that a thread has gone round its loop.
class CountingClock final : public SteadyClock {
public:
    void SleepUntilUs(uint64_t deadline) noexcept override {
        SteadyClock::SleepUntilUs(deadline);
        ++sleeps;
    }
    std::atomic<int> sleeps{0};
};

struct Request {
    uint32_t code;
    std::vector<uint8_t> in;
};

// The filter device as the engine sees it: records every request, answers the attach query.
class FakeTransport final : public FilterTransport {
public:
    bool Open() noexcept override;
    void Close() noexcept override;
    bool Control(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outCapacity,
                 uint32_t* outLength) noexcept override;
    std::vector<Request> Requests();
    // The requests other than the prefix, each checked to follow a prefix.
    std::vector<Request> Commands();
    std::atomic<bool> present{true};
    std::atomic<int> attempts{0}, opens{0}, closes{0}; // attempts: every Open, present or not
    std::atomic<int> failPrefixes{0};                  // the next n prefixes fail
    std::atomic<int> failQueries{0};                   // the next n attach queries fail
    std::atomic<int32_t> attachState{1};
    std::atomic<int> controlsWhileClosed{0}; // requests on a transport that was closed
    std::function<void()> onClose;           // runs inside Close, after it has taken effect

private:
    std::mutex lock_;
    std::vector<Request> requests_;
    std::atomic<bool> closed_{false};
};

class FakeKeyState final : public KeyStatePort {
public:
    bool IsDown(uint8_t vk) noexcept override {
        std::lock_guard<std::mutex> g(lock);
        return down.count(vk) != 0;
    }
    std::mutex lock;
    std::set<uint8_t> down;
};

class FakeUi : public EngineUi {
public:
    void SetTrayState(TrayState state) noexcept override {
        {
            std::lock_guard<std::mutex> g(lock);
            trayStates.push_back(state);
        }
        if (onTrayState) onTrayState(state);
    }
    void ShowMacroKeyBank(int bank) noexcept override {
        std::lock_guard<std::mutex> g(lock);
        banks.push_back(bank);
    }
    bool IsEditingMacroKey() noexcept override { return editingMacroKey.load(); }
    void ShowTopMostMessage(std::u16string_view text) noexcept override {
        std::lock_guard<std::mutex> g(lock);
        messages.emplace_back(text);
    }
    std::vector<TrayState> TrayStates() {
        std::lock_guard<std::mutex> g(lock);
        return trayStates;
    }
    std::mutex lock;
    std::vector<TrayState> trayStates;
    // Runs in the reporting thread, as a window thread answering the report at once would.
    std::function<void(TrayState)> onTrayState;
    std::vector<int> banks;
    std::vector<std::u16string> messages;
    std::atomic<bool> editingMacroKey{false};
};

class FakeGate final : public MemoryGate {
public:
    bool Allow(size_t bytes) noexcept override { return bytes != refuse; }
    size_t refuse = static_cast<size_t>(-1);
};

// OndraDll, Kemdo and Crelink: a log of calls and the keys and buttons they leave held.
struct FakeLibraries {
    static FakeLibraries& Get();
    void Reset();
    EngineLibraries Tables() const;
    std::vector<std::string> Log();
    void Clear();
    std::set<uint32_t> Pressed();
    std::set<uint16_t> Buttons();
    void Add(std::string entry);
    void AddLocked(std::string entry); // with lock held

    std::mutex lock;
    std::vector<std::string> log;
    std::set<uint32_t> pressed; // make codes held through VKSendWinMakeCodeSingle_KB
    std::set<uint16_t> buttons; // mouse buttons held (press flag of each)
    std::atomic<int> injectionInit{0};
    int initResult = 1;
    std::atomic<uint32_t> nextUnitId{1};
    bool quiet = false; // no log (stress and benchmarks)
    std::function<void(uint32_t code, uint32_t release)> onKey;
};

// "0x" and the upper-case hex digits of v, as the library fakes log numbers.
std::string Hex(uint32_t v);
// A key's index in the driver's table (its press entry), -1 for a key that is not bindable.
int IndexOf(KeyCode code);
// Polls until done() holds, up to limit; what a test waits for is an outcome, never a time.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5));

// A profile being edited, as the profile side holds it.
struct EditingProfile {
    EditingProfile();
    void Bind(int slot, BindingKind kind, uint32_t payload = 0);
    void SetText(int slot, BindingKind kind, std::u16string text);
    void AddMacro(uint16_t id, std::vector<MacroEvent> steps);
    EditingProfileView View();

    std::unique_ptr<ProfileBlock> block;
    std::vector<MacroRecord> macros;
    std::vector<std::u16string> strings;
    std::vector<uint32_t> sizes;
    uint32_t textBytes = 0;
    std::vector<uint8_t> pool; // the texts as View() laid them out
};

// An engine over fakes, with virtual time.
struct EngineFixture {
    explicit EngineFixture(bool realTime = false);
    ~EngineFixture();
    Clock& ClockPort() { return realTime ? static_cast<Clock&>(steady) : static_cast<Clock&>(clock); }
    bool realTime;
    FakeClock clock;
    CountingClock steady;
    InProcessEvents events;
    FakeTransport transport;
    FakeKeyState keyState;
    FakeUi ui;
    FakeGate gate;
    std::unique_ptr<Engine> engine;
};

// The terminal services as a client started by a logon entry meets them: until they are up every
// registration fails with RPC_S_INVALID_BINDING, and their ready event is set when they are. A wait
// moves the virtual clock on instead of sleeping; with holdWaits it lasts until Stop. Each call is
// logged in FakeLibraries' log, so its place among the other start-up steps shows.
class FakeSessionNotify final : public SessionNotifyPort {
public:
    explicit FakeSessionNotify(FakeClock& clock) : clock_(clock) {}
    bool Load() noexcept override;
    uint32_t Register(void* window) noexcept override;
    void Unregister(void* window) noexcept override;
    Wake Wait(uint32_t timeoutMs, bool watchReady) noexcept override;
    void Stop() noexcept override;
    void Unload() noexcept override;
    // The clock's time of every registration tried, in ms since the fake was made.
    std::vector<uint64_t> Attempts();

    bool available = true;
    uint64_t readyAfterMs = 0;    // the services are up this long after the fake was made
    bool refuseWhenReady = false; // the event is set, yet the registration still fails
    bool holdWaits = false;

private:
    uint64_t NowMs() const noexcept { return (clock_.now.load() - startUs_) / 1000; }
    FakeClock& clock_;
    const uint64_t startUs_ = clock_.now.load();
    std::mutex lock_;
    std::condition_variable stopped_;
    bool stop_ = false;
    std::vector<uint64_t> attempts_;
};

// Notification record in the layout Crelink hands its callback.
struct FakeNotification {
    FakeNotification(uint32_t kind, uint32_t tag, uint16_t value);
    FakeNotification(const FakeNotification&) = delete; // the records point into each other
    CrelinkNotification notification{};
    CrelinkRequestRecord request{};
    CrelinkTransferRecord transfer{};
    uint8_t report[4] = {};
};

} // namespace tw3::engine::test
