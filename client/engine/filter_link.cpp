// The link to the keyboard filter driver and the attach watcher.
#include <cstring>

#include "client/engine/engine.h"
#include "common/bytes.h"
#include "common/protocol.h"

namespace tw3::engine {

namespace {
enum Staged { kSent = 0, kPrefixFailed = 1, kCommandFailed = 2 };
}

bool Engine::OpenLink() noexcept {
    if (linkOpen_.load()) return true;
    // Several threads retry the link; the first that gets the device also sets OndraDll up, and
    // the flag goes up only once the injection handles are there to be read.
    std::lock_guard<std::mutex> guard(openLock_);
    if (linkOpen_.load()) return true;
    if (!ports_.transport.Open()) return false;
    if (libs_.injection.Init && libs_.injection.Init(kInjectionAccessConstant) > 0) {
        uint32_t keyboard = 0, mouse = 0;
        if (libs_.injection.BackInKbGetHandle) libs_.injection.BackInKbGetHandle(&keyboard);
        if (libs_.injection.BackInMuGetHandle) libs_.injection.BackInMuGetHandle(&mouse);
        keyboardHandle_.store(keyboard);
        mouseHandle_.store(mouse);
    }
    linkOpen_.store(1);
    return true;
}

void Engine::CloseLink() noexcept {
    std::lock_guard<std::mutex> guard(openLock_);
    if (!linkOpen_.load()) return;
    ports_.transport.Close();
    linkOpen_.store(0);
}

int Engine::SendCommandStaged(uint32_t code, const void* in, uint32_t inLength, void* out,
                              uint32_t outLength) noexcept {
    // The driver takes a command only right after the prefix, so a prefix and its command are
    // never interleaved with another thread's pair.
    std::lock_guard<std::mutex> guard(commandLock_);
    uint32_t got = 0;
    if (!ports_.transport.Control(kIoctlCommandPrefix, kCommandPrefix, sizeof kCommandPrefix, nullptr, 0, &got))
        return kPrefixFailed;
    return ports_.transport.Control(code, in, inLength, out, outLength, &got) ? kSent : kCommandFailed;
}

bool Engine::SendCommand(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength) noexcept {
    return SendCommandStaged(code, in, inLength, out, outLength) == kSent;
}

void Engine::ReportAttachState(int32_t state) noexcept {
    const TrayState shown = state > 0 ? TrayState::Attached : TrayState::Idle;
    idleState_.store(shown);
    ports_.ui.SetTrayState(shown);
}

bool Engine::SleepStoppable(uint32_t ms, const std::atomic<int>& stop) noexcept {
    const uint64_t end = ports_.clock.NowUs() + uint64_t{ms} * 1000;
    for (;;) {
        if (stop.load()) return true;
        const uint64_t now = ports_.clock.NowUs();
        if (now >= end) return false;
        ports_.clock.SleepUntilUs(std::min<uint64_t>(end, now + 15000));
    }
}

void Engine::StartAttachWatcher() {
    watcherStop_.store(0);
    if (!watcherStopEvent_) watcherStopEvent_ = ports_.events.CreateNamedEvent(u"");
    watcher_ = std::thread([this] { AttachWatcherMain(); });
}

void Engine::StopAttachWatcher() noexcept {
    if (!watcher_.joinable()) return;
    watcherStop_.store(1);
    ports_.events.SetEvent(watcherStopEvent_);
    watcher_.join();
}

void Engine::AttachWatcherMain() noexcept {
    const std::u16string name = AttachEventName();
    while (!(OpenLink() && ready_.load())) {
        if (SleepStoppable(100, watcherStop_)) return;
    }
    Handle event = ports_.events.CreateNamedEvent(name);
    uint8_t in[8];
    WriteLe64(in, SignExtendHandle(event));
    int32_t state = 0;
    bool ok = SendCommandStaged(kIoctlAttachQuery, in, 8, &state, 4) == kSent;
    while (!watcherStop_.load()) {
        if (ok) {
            ReportAttachState(state);
            const Handle handles[2] = {event, watcherStopEvent_};
            const int r = ports_.events.WaitAny(handles, 2, kWaitForever);
            if (watcherStop_.load()) break;
            if (r < 0) {
                if (SleepStoppable(1000, watcherStop_)) break;
                const Handle fresh = ports_.events.CreateNamedEvent(name);
                if (fresh) {
                    ports_.events.CloseEvent(event);
                    event = fresh;
                }
                WriteLe64(in, SignExtendHandle(event));
            }
        } else {
            ReportAttachState(0);
            // A device that keeps refusing would otherwise be asked in a tight loop.
            if (SleepStoppable(100, watcherStop_)) break;
        }
        int32_t fresh = 0;
        const int r = SendCommandStaged(kIoctlAttachQuery, in, 8, &fresh, 4);
        if (r != kPrefixFailed) {
            ok = r == kSent;
            if (ok) state = fresh;
        }
    }
    ports_.events.CloseEvent(event);
}

} // namespace tw3::engine
