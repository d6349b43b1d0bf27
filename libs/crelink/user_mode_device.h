// The virtual HID device in user mode, for machines where its driver could not be installed: the
// system's collections stay as they are, and when none of them is the virtual device's vendor
// collection one more stands in for it. Reports written to it are what the minidriver would have
// turned into input; here they are translated at once and handed to the sink (SendInput, marked as
// the suite's own). The stand-in is never counted as a device, so the installer still sees that
// the driver is missing.
#pragma once

#include <atomic>
#include <mutex>

#include "libs/crelink/hid_port.h"
#include "libs/crelink/input_translation.h"

namespace tw3::crelink {

inline constexpr char16_t kUserModeDevicePath[] = u"\\\\?\\tw3-user-mode#vid_1bcf&pid_05e3&col06";

class UserModePort final : public HidPort {
public:
    UserModePort(HidPort& system, InputSink& sink) : system_(system), sink_(sink) {}

    std::vector<HidCollection> Enumerate() override;
    bool WriteReport(const HidCollection& collection, WriteMode mode, const uint8_t* data, size_t length) override;
    std::unique_ptr<HidReadChannel> OpenRead(const HidCollection& collection) override;
    void Trace(const char* text) override { system_.Trace(text); }

    // With the client's keyboard hook standing in for the filter driver, the driver's input would
    // look like typed keys to the hook; the stand-in then serves even where the driver is present.
    // Returns the previous setting. Given back while the driver is there, the keys the stand-in
    // holds down are let go first: the driver's reports never release them.
    bool ServeAlways(bool on);
    // Releases every key and button the stand-in's reports hold down (its last caller ended).
    void ReleaseHeld();
    // Reports the stand-in has turned into input.
    uint64_t Served() const noexcept { return served_.load(); }

private:
    bool Serve(const uint8_t* data, size_t length);

    HidPort& system_;
    InputSink& sink_;
    std::atomic<bool> always_{false};
    std::atomic<uint64_t> served_{0};
    std::mutex mutex_; // the translator: OndraDll writes from whichever thread sends
    ReportTranslator translator_;
};

// The virtual device's vendor collection, the one the injection library writes to.
bool IsVirtualInjectionCollection(const HidIdentity& identity) noexcept;

} // namespace tw3::crelink
