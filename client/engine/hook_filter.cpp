#include "client/engine/hook_filter.h"

#include <cstring>

#include "common/bytes.h"
#include "common/protocol.h"

namespace tw3::engine {

namespace {
constexpr uint32_t kVirtualKeyPause = 0x13;
constexpr uint32_t kVirtualKeyNumLock = 0x90;
} // namespace

KeyStroke StrokeOfHook(const HookStroke& s) noexcept {
    const uint16_t release = s.up ? kStrokeBreak : 0;
    // Pause comes from the keyboard as E1 1D 45 and Num Lock as a plain 45; the system reports
    // both as scan 45 and tells them apart by the virtual key (and marks Num Lock extended).
    if (s.virtualKey == kVirtualKeyPause) return KeyStroke{0x1D, static_cast<uint16_t>(kStrokeE1 | release)};
    if (s.virtualKey == kVirtualKeyNumLock) return KeyStroke{0x45, release};
    return KeyStroke{static_cast<uint16_t>(s.scanCode & 0xFFFF),
                     static_cast<uint16_t>((s.extended ? kStrokeE0 : 0) | release)};
}

void HookTable::Compile(const DriverKeyTable& table, const std::function<Handle(Handle)>& own) {
    for (int16_t& i : index_) i = -1;
    for (int n = 0; n < kKeyEventCount; ++n) {
        const DriverKeyEntry& e = table.entries[n];
        Entry& mine = entries_[n];
        mine.notify = e.notify;
        mine.disposition = e.disposition;
        mine.event = e.notify == kNotifySignal ? own(static_cast<Handle>(e.eventHandle & 0xFFFFFFFFu)) : 0;
        // A stroke from the keyboard stack has a one-byte make code and three flag bits; an entry
        // outside them matches nothing, as no stroke carries them.
        if (e.makeCode > 0xFF || e.flags >= kFlagValues) continue;
        int16_t& slot = index_[e.makeCode * kFlagValues + e.flags];
        if (slot < 0) slot = static_cast<int16_t>(n);
    }
}

HookTable::Decision HookTable::Decide(KeyStroke stroke) const noexcept {
    Decision d;
    if (stroke.makeCode > 0xFF || stroke.flags >= kFlagValues) return d;
    const int n = index_[stroke.makeCode * kFlagValues + stroke.flags];
    if (n < 0) return d;
    const Entry& e = entries_[n];
    d.entry = n;
    d.drop = e.disposition == kDispositionDrop;
    d.signal = e.event;
    return d;
}

// --- The driver's commands -----------------------------------------------------------------------
bool HookFilterTransport::Open() noexcept {
    std::lock_guard<std::mutex> guard(lock_);
    if (open_) return true;
    open_ = port_.Install();
    prefixAccepted_ = false;
    return open_;
}

void HookFilterTransport::Close() noexcept {
    std::lock_guard<std::mutex> guard(lock_);
    if (!open_) return;
    // The hook goes with its table; nothing of the last one is signalled after this.
    port_.Remove();
    port_.WatchKeyboards(0);
    open_ = false;
}

bool HookFilterTransport::Control(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outCapacity,
                                  uint32_t* outLength) noexcept {
    if (outLength) *outLength = 0;
    std::lock_guard<std::mutex> guard(lock_);
    if (!open_) return false;
    if (code == kIoctlCommandPrefix) {
        prefixAccepted_ = in && inLength == sizeof kCommandPrefix && std::memcmp(in, kCommandPrefix, inLength) == 0;
        return prefixAccepted_;
    }
    // Every other command is taken only right behind an accepted prefix, as the driver does.
    const bool prefixed = prefixAccepted_;
    prefixAccepted_ = false;
    if (!prefixed) return false;
    if (code == kIoctlSetKeyTable) {
        if (inLength == 0) {
            port_.Publish(nullptr);
            return true;
        }
        if (!in || inLength != sizeof(DriverKeyTable)) return false;
        try {
            DriverKeyTable table;
            std::memcpy(&table, in, sizeof table);
            auto compiled = std::make_unique<HookTable>();
            compiled->Compile(table, [this](Handle h) { return port_.OwnEvent(h); });
            port_.Publish(std::move(compiled));
            return true;
        } catch (...) {
            return false;
        }
    }
    if (code == kIoctlAttachQuery) {
        if (!in || inLength != 8 || !out || outCapacity < 4) return false;
        const Handle event = static_cast<Handle>(ReadLe64(static_cast<const uint8_t*>(in)) & 0xFFFFFFFFu);
        port_.WatchKeyboards(event ? port_.OwnEvent(event) : 0);
        WriteLe32(static_cast<uint8_t*>(out), port_.KeyboardPresent() ? 1u : 0u);
        if (outLength) *outLength = 4;
        return true;
    }
    return false;
}

// --- Device first, the hook in its absence ------------------------------------------------------
FallbackTransport::FallbackTransport(FilterTransport& device, FilterTransport& hook, EventPort& events,
                                     uint32_t retryMs)
    : device_(device), hook_(hook), events_(events), retryMs_(retryMs) {}

FallbackTransport::~FallbackTransport() { Close(); }

void FallbackTransport::OnModeChange(std::function<void()> changed) {
    std::lock_guard<std::mutex> guard(moverLock_);
    changed_ = std::move(changed);
}

void FallbackTransport::Changed() {
    std::function<void()> changed;
    {
        std::lock_guard<std::mutex> guard(moverLock_);
        changed = changed_;
    }
    if (changed) changed();
}

bool FallbackTransport::OpenLocked() noexcept {
    if (mode_.load() != Mode::None) return true;
    if (device_.Open()) {
        mode_.store(Mode::Device);
        return true;
    }
    if (allowHook_ && hook_.Open()) {
        mode_.store(Mode::Hook);
        return true;
    }
    return false;
}

bool FallbackTransport::Open() noexcept {
    bool opened, hook;
    {
        std::lock_guard<std::mutex> guard(lock_);
        opened = OpenLocked();
        hook = mode_.load() == Mode::Hook;
        if (opened && !opened_) {
            opened_ = true;
            // Until the device is there, something has to keep looking for it.
            if (hook) StartMover();
        }
    }
    if (hook) Changed();
    return opened;
}

void FallbackTransport::StartMover() {
    std::lock_guard<std::mutex> guard(moverLock_);
    if (mover_.joinable()) return;
    moverStop_ = false;
    try {
        mover_ = std::thread([this] { Mover(); });
    } catch (...) {
        // Without the thread the hook stays until the client ends; bindings still act.
    }
}

void FallbackTransport::Close() noexcept {
    {
        std::lock_guard<std::mutex> guard(moverLock_);
        moverStop_ = true;
    }
    moverWake_.notify_all();
    if (mover_.joinable() && mover_.get_id() != std::this_thread::get_id()) mover_.join();
    std::lock_guard<std::mutex> guard(lock_);
    if (mode_.load() == Mode::Device) device_.Close();
    if (mode_.load() == Mode::Hook) hook_.Close();
    mode_.store(Mode::None);
    opened_ = false;
}

bool FallbackTransport::MoveLocked(FilterTransport& to) noexcept {
    uint32_t got = 0;
    if (hasTable_) {
        if (!to.Control(kIoctlCommandPrefix, kCommandPrefix, sizeof kCommandPrefix, nullptr, 0, &got)) return false;
        if (!to.Control(kIoctlSetKeyTable, &table_, sizeof table_, nullptr, 0, &got)) return false;
    }
    return true;
}

void FallbackTransport::AllowHook(bool allow) noexcept {
    bool changed = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        allowHook_ = allow;
        if (!allow && mode_.load() == Mode::Hook) {
            hook_.Close();
            mode_.store(Mode::None);
            changed = true;
        }
    }
    // Turned on again, the mover puts the hook back on its next look; the link may never have
    // been opened, in which case the link's own retries do.
    moverWake_.notify_all();
    if (changed) Changed();
}

void FallbackTransport::Mover() noexcept {
    for (;;) {
        {
            std::unique_lock<std::mutex> wait(moverLock_);
            moverWake_.wait_for(wait, std::chrono::milliseconds(retryMs_));
            if (moverStop_) return;
        }
        bool changed = false;
        Handle attach = 0;
        {
            std::lock_guard<std::mutex> guard(lock_);
            const Mode mode = mode_.load();
            // A command follows its prefix on the side that took the prefix.
            if (mode == Mode::Device || prefixPending_) continue;
            if (device_.Open()) {
                if (!MoveLocked(device_)) {
                    device_.Close();
                    continue;
                }
                if (mode == Mode::Hook) hook_.Close();
                mode_.store(Mode::Device);
                changed = true;
            } else if (mode == Mode::None && allowHook_ && hook_.Open()) {
                if (!MoveLocked(hook_)) {
                    hook_.Close();
                    continue;
                }
                mode_.store(Mode::Hook);
                changed = true;
            }
            attach = changed ? attachEvent_ : 0;
        }
        if (!changed) continue;
        // The watcher asks again at once, and its query registers its event where the link now is.
        if (attach) events_.SetEvent(attach);
        Changed();
        if (mode_.load() == Mode::Device) return; // the device stays for the rest of the run
    }
}

bool FallbackTransport::Control(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outCapacity,
                                uint32_t* outLength) noexcept {
    if (outLength) *outLength = 0;
    std::lock_guard<std::mutex> guard(lock_);
    const Mode mode = mode_.load();
    prefixPending_ = false;
    if (mode == Mode::None) return false;
    FilterTransport& to = mode == Mode::Device ? device_ : hook_;
    const bool ok = to.Control(code, in, inLength, out, outCapacity, outLength);
    if (!ok) return false;
    if (code == kIoctlCommandPrefix) {
        prefixPending_ = true;
    } else if (code == kIoctlSetKeyTable) {
        // Kept for the side the link moves to next.
        hasTable_ = inLength == sizeof table_;
        if (hasTable_) std::memcpy(&table_, in, sizeof table_);
    } else if (code == kIoctlAttachQuery && inLength == 8) {
        attachEvent_ = static_cast<Handle>(ReadLe64(static_cast<const uint8_t*>(in)) & 0xFFFFFFFFu);
    }
    return true;
}

} // namespace tw3::engine
