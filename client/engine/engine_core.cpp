#include "client/engine/engine.h"

#include "common/protocol.h"

namespace tw3::engine {

EngineCore::EngineCore(const EngineHost& host, EngineUi& ui, const EngineLibraries& libraries)
    : host_(host), ui_(ui), libs_(libraries), link_(host.transport, libs_.injection),
      runtime_(host.events, host.memory), actions_(link_, libs_.injection, libs_.kemdo),
      player_(runtime_, actions_, link_, ui, host.clock, host.keyState), dispatch_(runtime_, actions_, player_),
      macroKeys_(runtime_, actions_, dispatch_, ui, libs_.crelink) {}

Engine::~Engine() {
    core_->StopThreads(kEndWaitMs);
    core_->MacroKeys().Detach();
}

// Runs once every thread has ended (the last one to end may run it), so nothing waits on these.
EngineCore::~EngineCore() {
    runtime_.CloseKeyEvents();
    for (Handle h : {waiterStop_, watcherStopEvent_})
        if (h) host_.events.CloseEvent(h);
}

int EngineCore::ApplyRuntimeProfile(const EditingProfileView& editing) noexcept {
    std::lock_guard<std::recursive_mutex> guard(runtime_.Lock());
    const bool built = runtime_.Rebuild(editing);
    // Also after a failure: the driver must stop dropping keys whose bindings are gone, so that
    // every key really behaves as Default.
    PushDriverKeyTable();
    return built ? 1 : 0;
}

void EngineCore::PushDriverKeyTable() noexcept { PushDriverKeyTableWithin(kWaitForever); }

bool EngineCore::PushDriverKeyTableWithin(uint32_t lockTimeoutMs) noexcept {
    if (!link_.Open()) return true;
    const auto guard = runtime_.LockWithin(lockTimeoutMs);
    if (!guard.owns_lock()) return false;
    runtime_.Compile();
    dispatch_.ReleaseTargetsNoLongerSignalled();
    dispatch_.ForgetKeysDown();
    // A locked or disconnected console gets no table, whatever changed meanwhile (an Apply, a time
    // change, the link coming up): the restore pushes the table as it is then. The session lock is
    // kept over the send, so a withdrawal that comes meanwhile sends its empty table after this one.
    std::lock_guard<std::mutex> session(sessionLock_);
    if (session_.Withdrawn()) return true;
    link_.Send(kIoctlSetKeyTable, &runtime_.Table(), sizeof(DriverKeyTable), nullptr, 0);
    runtime_.SetTableWithdrawn(false);
    restorePending_ = false; // whoever pushed (an Apply, the dispatcher), the table is back
    return true;
}

bool EngineCore::ClearDriverKeyTable(uint32_t lockTimeoutMs) noexcept {
    if (link_.Open()) link_.Send(kIoctlSetKeyTable, nullptr, 0, nullptr, 0);
    const auto guard = runtime_.LockWithin(lockTimeoutMs);
    if (!guard.owns_lock()) return false;
    // The driver signals no release of a key from now on, so nothing may be pressed after this
    // point either: a press still waiting in the dispatcher's queue is dropped.
    runtime_.SetTableWithdrawn(true);
    dispatch_.ReleaseHeldTargets();
    macroKeys_.ReleaseHeldTargets();
    dispatch_.ForgetKeysDown();
    return true;
}

bool EngineCore::FreeRuntimeProfile(uint32_t timeoutMs) noexcept {
    // A dispatcher left stuck inside an action keeps the lock; shutdown does not wait for it.
    const auto guard = runtime_.LockWithin(timeoutMs);
    if (!guard.owns_lock()) return false;
    runtime_.Free();
    return true;
}

bool EngineCore::OnSessionChange(uint32_t event) noexcept {
    SessionStep step;
    uint32_t change = 0;
    {
        std::lock_guard<std::mutex> session(sessionLock_);
        step = session_.OnEvent(event);
        if (step != SessionStep::None) {
            change = ++sessionChanges_;
            restorePending_ = false;
        }
    }
    // A thread stuck inside an action keeps the RuntimeLock: the window thread does not wait for it
    // longer than kSessionLockWaitMs. A withdrawal reaches the driver all the same.
    if (step == SessionStep::Withdraw) {
        // Nothing acts for a console that is locked or gone: no macro key, and no macro that was
        // already playing, which would type into the lock screen.
        macroKeys_.Withdraw();
        const bool cleared = ClearDriverKeyTable(kSessionLockWaitMs);
        if (player_.IsPlaying() || player_.QueuedRequests() > 0) player_.Stop(kSessionLockWaitMs);
        return cleared;
    }
    if (step != SessionStep::Restore) return true;
    // The macro keys do not wait for the driver's table: they come from the keyboard itself.
    macroKeys_.Restore();
    if (PushDriverKeyTableWithin(kSessionLockWaitMs)) return true;
    // Left as it is, the runtime would stay withdrawn and every binding off until the next Apply.
    std::lock_guard<std::mutex> session(sessionLock_);
    if (change == sessionChanges_) restorePending_ = true;
    return false;
}

bool EngineCore::RestorePending() noexcept {
    std::lock_guard<std::mutex> session(sessionLock_);
    return restorePending_;
}

bool EngineCore::RetryRestore() noexcept {
    uint32_t change = 0;
    {
        std::lock_guard<std::mutex> session(sessionLock_);
        if (!restorePending_) return true;
        change = sessionChanges_;
    }
    const bool done = PushDriverKeyTableWithin(0);
    std::lock_guard<std::mutex> session(sessionLock_);
    if (done && change == sessionChanges_) restorePending_ = false;
    return !restorePending_;
}

bool EngineCore::Withdrawn() noexcept {
    std::lock_guard<std::mutex> session(sessionLock_);
    return session_.Withdrawn();
}

void EngineCore::ReportAttachState(int32_t state) noexcept {
    const TrayState shown = state > 0 ? TrayState::Attached : TrayState::Idle;
    player_.SetRestState(shown);
    ui_.SetTrayState(shown);
}

} // namespace tw3::engine
