/*
 * Finds HID collections, writes reports to them and opens blocking reads on them. Enumerate opens
 * each interface just long enough to identify it and hands back its path, which later writes and
 * reads use to open the collection again. Writes share one handle per path, kept under a mutex and
 * dropped after a failure. Each read channel instead owns its file, events and buffer, so a
 * blocked read does not hold up writes, and another thread can end it through an event.
 */
#include "libs/crelink/win32/hid_port_win32.h"

#include "common/utf16.h"
#include "common/win32/device_info_list.h"
#include "common/win32/owners.h"
#include "libs/crelink/win32/winapi.h"

namespace tw3::crelink {
namespace {

// Sharing both ways lets a collection be open here several times at once, for instance for a
// standing read and for writes.
constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kWriteTimeoutMs = 1000;

using win32::UniqueDeviceInfoList;
using win32::UniqueFile;
using win32::UniqueHandle;

UniqueFile OpenCollection(const std::u16string& path, DWORD access, DWORD flags) {
    return UniqueFile(CreateFileW(AsWide(path.c_str()), access, kShare, nullptr, OPEN_EXISTING, flags, nullptr));
}

// Fills everything in id except writable, which the caller knows from how the open went. On
// failure id is left as it was.
bool Identify(HANDLE h, HidIdentity& id) {
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    if (!HidD_GetAttributes(h, &attributes)) return false;
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (!HidD_GetPreparsedData(h, &preparsed)) return false;
    HIDP_CAPS caps{};
    const bool ok = HidP_GetCaps(preparsed, &caps) == HIDP_STATUS_SUCCESS;
    // Freed before the result is looked at, so a failed HidP_GetCaps does not leak the preparsed
    // data.
    HidD_FreePreparsedData(preparsed);
    if (!ok) return false;
    id.vendorId = attributes.VendorID;
    id.productId = attributes.ProductID;
    id.usagePage = caps.UsagePage;
    id.usage = caps.Usage;
    id.inputReportLength = caps.InputReportByteLength;
    id.outputReportLength = caps.OutputReportByteLength;
    id.featureReportLength = caps.FeatureReportByteLength;
    return true;
}

class ReadChannelWin32 final : public HidReadChannel {
public:
    // Both events are manual-reset. For stop_ this matters most: once set it stays set, so every
    // later Read also returns Stopped. A collection that reports no input length gets a 64-byte
    // buffer. The constructor cannot return a failure, so OpenRead checks ready() before it hands
    // the channel out.
    ReadChannelWin32(UniqueFile file, size_t reportLength)
        : file_(std::move(file)), stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          done_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), buffer_(reportLength ? reportLength : 64) {}

    bool ready() const { return file_ && stop_ && done_; }

    ReadOutcome Read(std::vector<uint8_t>& report) override {
        // Checked before a new read is started, so a Stop that came between two calls is not
        // missed.
        if (WaitForSingleObject(stop_.Get(), 0) == WAIT_OBJECT_0) return ReadOutcome::Stopped;
        OVERLAPPED ov{};
        ov.hEvent = done_.Get();
        ResetEvent(done_.Get());
        if (!ReadFile(file_.Get(), buffer_.data(), static_cast<DWORD>(buffer_.size()), nullptr, &ov) &&
            GetLastError() != ERROR_IO_PENDING)
            return ReadOutcome::Failed;
        HANDLE waits[2] = {done_.Get(), stop_.Get()};
        DWORD transferred = 0;
        // When both events are set, the wait reports the lower index, so a report that has already
        // arrived is still delivered and the stop takes effect on the next Read. CancelIo reaches
        // only I/O started by the calling thread, which holds here because the same call issued
        // the read.
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
            // The buffer and the OVERLAPPED must outlive the read, so wait for the cancel to land.
            CancelIo(file_.Get());
            GetOverlappedResult(file_.Get(), &ov, &transferred, TRUE);
            return ReadOutcome::Stopped;
        }
        if (!GetOverlappedResult(file_.Get(), &ov, &transferred, FALSE)) return ReadOutcome::Failed;
        // Only the bytes that arrived are copied; buffer_ keeps its full size for the next read.
        report.assign(buffer_.begin(), buffer_.begin() + transferred);
        return ReadOutcome::Report;
    }

    void Stop() override { SetEvent(stop_.Get()); }

private:
    UniqueFile file_;
    UniqueHandle stop_;
    UniqueHandle done_;
    std::vector<uint8_t> buffer_;
};

// Sends one report and waits for its outcome, at most kWriteTimeoutMs before it cancels. A short
// write counts as a failure.
bool WriteInterrupt(HANDLE file, std::vector<uint8_t>& report) {
    UniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done) return false;
    OVERLAPPED ov{};
    ov.hEvent = done.Get();
    DWORD written = 0;
    if (!WriteFile(file, report.data(), static_cast<DWORD>(report.size()), nullptr, &ov)) {
        if (GetLastError() != ERROR_IO_PENDING) return false;
        // A device that stops taking reports must not freeze the caller.
        if (WaitForSingleObject(done.Get(), kWriteTimeoutMs) != WAIT_OBJECT_0) CancelIo(file);
    }
    // Waiting here (TRUE) keeps ov and the event alive until the system is done with them, also
    // after a cancel. A write that finished just before the cancel still counts as sent.
    return GetOverlappedResult(file, &ov, &written, TRUE) && written == report.size();
}

} // namespace

HidPortWin32::~HidPortWin32() = default;

std::vector<HidCollection> HidPortWin32::Enumerate() {
    std::vector<HidCollection> found;
    GUID hidGuid;
    HidD_GetHidGuid(&hidGuid);
    const UniqueDeviceInfoList list(
        SetupDiGetClassDevsW(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (!list) return found;
    HDEVINFO set = list.Get();
    for (DWORD i = 0;; ++i) {
        SP_DEVICE_INTERFACE_DATA itf{};
        itf.cbSize = sizeof itf;
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &hidGuid, i, &itf)) break;
        DWORD need = 0;
        // This call is expected to fail; it only asks for the size. If it gives none, need stays 0
        // and the entry is skipped.
        SetupDiGetDeviceInterfaceDetailW(set, &itf, nullptr, 0, &need, nullptr);
        if (need < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
        // The extra wchar_t lies beyond the size passed to the system and stays zero, so the path
        // is terminated in any case.
        std::vector<uint8_t> buffer(need + sizeof(wchar_t));
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
        // The API wants the size of the fixed structure here, not that of the whole buffer.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (!SetupDiGetDeviceInterfaceDetailW(set, &itf, detail, need, nullptr, nullptr)) continue;
        HidCollection c;
        c.path = FromWide(detail->DevicePath);
        UniqueFile h = OpenCollection(c.path, GENERIC_READ | GENERIC_WRITE, 0);
        // Set from the first open only; the fallback below must not make a collection look
        // writable.
        c.identity.writable = h.Valid();
        // Keyboards and mice are held by the system; access 0 still answers the identity queries.
        if (!h) h = OpenCollection(c.path, 0, 0);
        if (!h || !Identify(h.Get(), c.identity)) continue;
        found.push_back(std::move(c));
    }
    return found;
}

bool HidPortWin32::WriteReport(const HidCollection& collection, WriteMode mode, const uint8_t* data, size_t length) {
    // The system wants whole reports: pad a shorter one with zeros.
    std::vector<uint8_t> report(data, data + length);
    // With an outputReportLength of 8, three bytes of data go out followed by five zeros. Longer
    // data is passed on uncut.
    if (report.size() < collection.identity.outputReportLength) report.resize(collection.identity.outputReportLength);

    // Held during the write as well, so no other thread can erase the handle while it is in use.
    std::lock_guard lock(writeMutex_);
    auto it = writeHandles_.find(collection.path);
    if (it == writeHandles_.end()) {
        UniqueFile opened = OpenCollection(collection.path, GENERIC_READ | GENERIC_WRITE, FILE_FLAG_OVERLAPPED);
        if (!opened) return false;
        it = writeHandles_.emplace(collection.path, std::move(opened)).first;
    }
    const HANDLE file = it->second.Get();
    const bool ok = mode == WriteMode::Control
                        ? HidD_SetOutputReport(file, report.data(), static_cast<ULONG>(report.size())) != FALSE
                        : WriteInterrupt(file, report);
    // The device may be gone; the next write opens it afresh.
    if (!ok) writeHandles_.erase(it);
    return ok;
}

std::unique_ptr<HidReadChannel> HidPortWin32::OpenRead(const HidCollection& collection) {
    // A collection that refuses write access can still be read, hence the second try. The result
    // is null when neither open works or an event could not be created.
    UniqueFile file = OpenCollection(collection.path, GENERIC_READ | GENERIC_WRITE, FILE_FLAG_OVERLAPPED);
    if (!file) file = OpenCollection(collection.path, GENERIC_READ, FILE_FLAG_OVERLAPPED);
    if (!file) return nullptr;
    auto channel = std::make_unique<ReadChannelWin32>(std::move(file), collection.identity.inputReportLength);
    if (!channel->ready()) return nullptr;
    return channel;
}

void HidPortWin32::Trace(const char* text) { OutputDebugStringA(text); }

} // namespace tw3::crelink
