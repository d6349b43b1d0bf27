// The key engine of the client: the filter link, the driver key table, dispatch of reported keys
// and macro keys, and the macro player, with the threads that run them. One Engine per process;
// the client window drives it through ClientLifecycle.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "client/engine/driver_key_table.h"
#include "client/engine/engine_ports.h"
#include "client/engine/library_tables.h"
#include "common/macro_key_reports.h"

namespace tw3::engine {

struct EnginePorts {
    EventPort& events;
    Clock& clock;
    FilterTransport& transport;
    KeyStatePort& keyState;
    EngineUi& ui;
    MemoryGate* memory = nullptr; // nullptr: every allocation is tried
};

struct EngineLibraries {
    CrelinkFunctions crelink;
    InjectionFunctions injection;
    KemdoFunctions kemdo;
};

inline constexpr char16_t kMessageEditingMacroKey[] = u"正在编辑宏按键，不可以切换宏指示灯";

// WaitAnyKeyEvent: cycles 15 ms waits over groups of at most 64 handles until one is signalled;
// its overall index, or -1 when a wait fails.
int WaitAnyKeyEvent(EventPort& events, int count, const Handle* handles) noexcept;

// Reads a Crelink notification (32-bit layout) into kind, request tag and the report's first two
// bytes as a little-endian number. False when a pointer on the way is missing.
bool ReadNotification(const void* notification, uint32_t& kind, uint32_t& tag, uint16_t& value) noexcept;

class Engine {
public:
    Engine(const EnginePorts& ports, const EngineLibraries& libraries);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // --- Filter link ---
    bool OpenLink() noexcept;
    bool IsLinkOpen() const noexcept { return linkOpen_.load() != 0; }
    void CloseLink() noexcept;
    bool SendCommand(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength) noexcept;
    uint32_t KeyboardHandle() const noexcept { return keyboardHandle_.load(); }
    uint32_t MouseHandle() const noexcept { return mouseHandle_.load(); }
    void SetReady(bool ready) noexcept { ready_.store(ready ? 1 : 0); }
    // The attach watcher's report: a state above 0 is a keyboard attached; what it shows becomes
    // the state the tray returns to after a macro.
    void ReportAttachState(int32_t state) noexcept;
    TrayState IdleState() const noexcept { return idleState_.load(); }

    // --- Driver key table ---
    bool CreateKeyEvents() noexcept;
    void CloseKeyEvents() noexcept;
    const Handle* KeyEvents() const noexcept { return keyEvents_; }
    void BuildDriverKeyTable() noexcept;
    void PushDriverKeyTable() noexcept;
    // Withdraws the table from the driver and lets go of every target the engine still holds.
    // False when the RuntimeLock could not be had within lockTimeoutMs: the table is withdrawn
    // all the same, the targets are left to the thread that keeps the lock.
    bool ClearDriverKeyTable(uint32_t lockTimeoutMs = kWaitForever) noexcept;
    // 1 done, 0 an allocation failed (every key then acts as Default).
    int ApplyRuntimeProfile(const EditingProfileView& editing) noexcept;
    DriverKeyTable TableCopy() noexcept;
    std::recursive_mutex& RuntimeLock() noexcept { return runtimeLock_; }
    bool IsKeyDown(int keyIndex) const noexcept { return keyDown_[keyIndex].load() != 0; }

    // --- Dispatch and actions ---
    void SendKeyAction(KeyCode code, int action) noexcept;
    // n: entry number 0..207 as the wait returned it.
    void HandleKeyEvent(int n) noexcept;
    void HandleMacroKeyReport(uint16_t value) noexcept;
    int HandleNotification(const void* notification) noexcept; // always 1
    // Bank report (with a fresh request id each time) and the standing read of the macro keys.
    void WriteBankReport() noexcept;
    void OpenMacroKeyRead() noexcept;
    void EndMacroKeyRequests() noexcept; // shutdown: bank report {5, 0}, requests ended
    int Bank() const noexcept { return bankByte_.load() & 1; }
    void OnTimeChange() noexcept { WriteBankReport(); }

    // --- Macro player ---
    void QueueMacro(uint16_t macroId, bool takeLock) noexcept;
    void StopMacros() noexcept;
    bool IsPlaying() const noexcept { return playing_.load() != 0; }
    void ExitPlayer() noexcept;
    size_t QueuedRequests() noexcept;
    void ClearPlayQueue() noexcept;
    // One pass of the player's loop body (steps a-c); the thread adds the exit check and the idle sleep.
    void PlayerPass() noexcept;

    // --- Threads ---
    void StartPlayer();
    void StartAttachWatcher();
    void StartDispatcher();
    // Asks the dispatcher to stop and waits for it up to timeoutMs; false when it did not end
    // (it is then left to end with the process; a later call waits for it again).
    bool StopDispatcher(uint32_t timeoutMs) noexcept;
    void StopAttachWatcher() noexcept;

    // --- Session changes (WM_WTSSESSION_CHANGE events) ---
    void OnSessionChange(uint32_t event) noexcept;
    bool Withdrawn() const noexcept { return withdrawn_; }

    // Frees the runtime profile; false when the lock could not be had in time.
    bool FreeRuntimeProfile(uint32_t timeoutMs) noexcept;

private:
    struct PlayRequest {
        uint16_t macroId;
        uint16_t index;
    };
    void ActOnBinding(const KeyBinding& binding) noexcept; // RunProgram, PlayMacro, StopMacro, TypeText
    void ReleaseHeldTargets() noexcept;
    void DetachNotifications() noexcept;
    void ReleaseTargetsNoLongerSignalled() noexcept;
    bool Allow(size_t bytes) noexcept { return !ports_.memory || ports_.memory->Allow(bytes); }
    bool SleepStoppable(uint32_t ms, const std::atomic<int>& stop) noexcept;
    void PlayRequestNow(const PlayRequest& request) noexcept;
    int SendCommandStaged(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength) noexcept;
    void DispatcherMain() noexcept;
    void AttachWatcherMain() noexcept;
    void PlayerMain() noexcept;
    void GroupWaiter(int group) noexcept;

    EnginePorts ports_;
    EngineLibraries libs_;

    // Link.
    std::mutex openLock_;    // one opener at a time: the device and OndraDll are set up once
    std::mutex commandLock_; // keeps each prefix and its command together
    std::atomic<int> linkOpen_{0};
    std::atomic<uint32_t> keyboardHandle_{0};
    std::atomic<uint32_t> mouseHandle_{0};
    std::atomic<int> ready_{0};
    std::atomic<TrayState> idleState_{TrayState::Idle};

    // Runtime profile and table, under the RuntimeLock.
    std::recursive_mutex runtimeLock_;
    RuntimeProfile runtime_;
    DriverKeyTable table_{};
    Handle keyEvents_[kKeyEventCount] = {};
    std::atomic<int> keyDown_[kBindableKeyCount] = {};
    bool tableWithdrawn_ = false;                      // presses already queued when the table went are not acted on
    KeyCode heldTarget_[kBindableKeyCount] = {};       // the target a key's press sent
    KeyCode macroHeldTarget_[kMacroKeySlotCount] = {}; // same for the macro keys
    std::atomic<int> macroHeld_[kMacroKeySlotCount] = {};

    // Macro keys.
    std::mutex bankLock_;
    std::atomic<uint8_t> bankByte_{kBankReportRunning}; // byte 1 of the bank report
    uint32_t ledRequestId_ = 0;
    uint32_t readRequestId_ = 0;

    // Player.
    std::mutex playQueueLock_;
    std::deque<PlayRequest> playQueue_;
    std::atomic<int> exitRequest_{0}, exited_{0}, stopRequest_{0}, playing_{0};
    std::thread player_;
    MacroRecord local_{};

    // Dispatcher and its group waiters.
    std::atomic<int> dispatcherStop_{0}, dispatcherExited_{0};
    Handle waiterStop_ = 0;
    std::mutex signalLock_;
    std::condition_variable signalled_;
    std::deque<int> signalQueue_;
    std::thread dispatcher_;
    bool dispatcherLeft_ = false; // detached while stuck inside an action
    std::thread waiters_[4];

    // Attach watcher.
    std::atomic<int> watcherStop_{0};
    Handle watcherStopEvent_ = 0;
    std::thread watcher_;

    // Session.
    bool withdrawn_ = false;
    uint32_t restoringEvent_ = 8;
};

} // namespace tw3::engine
