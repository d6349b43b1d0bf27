#pragma once

#include <map>
#include <mutex>

#include "common/win32/owners.h"
#include "libs/crelink/hid_port.h"

namespace tw3::crelink {

// Collections found through SetupAPI's HID interface class, identified and written through
// hid.dll, read with overlapped I/O.
class HidPortWin32 final : public HidPort {
public:
    HidPortWin32() = default;
    ~HidPortWin32() override;
    HidPortWin32(const HidPortWin32&) = delete;
    HidPortWin32& operator=(const HidPortWin32&) = delete;

    std::vector<HidCollection> Enumerate() override;
    bool WriteReport(const HidCollection& collection, WriteMode mode, const uint8_t* data, size_t length) override;
    std::unique_ptr<HidReadChannel> OpenRead(const HidCollection& collection) override;
    void Trace(const char* text) override;

private:
    // Write handles stay open between reports: injected input writes one report per event, and
    // opening the collection each time would cost more than the write.
    std::mutex writeMutex_;
    std::map<std::u16string, win32::UniqueFile> writeHandles_;
};

} // namespace tw3::crelink
