#include "libs/crelink/win32/hid_port_win32.h"

#include "common/utf16.h"
#include "libs/crelink/win32/winapi.h"

namespace tw3::crelink {
namespace {

constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kWriteTimeoutMs = 1000;

class Handle {
public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    HANDLE release() {
        HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return h;
    }
    void reset(HANDLE h = INVALID_HANDLE_VALUE) {
        if (valid()) CloseHandle(h_);
        h_ = h;
    }

private:
    HANDLE h_;
};

HANDLE OpenCollection(const std::u16string& path, DWORD access, DWORD flags) {
    return CreateFileW(AsWide(path.c_str()), access, kShare, nullptr, OPEN_EXISTING, flags, nullptr);
}

bool Identify(HANDLE h, HidIdentity& id) {
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    if (!HidD_GetAttributes(h, &attributes)) return false;
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (!HidD_GetPreparsedData(h, &preparsed)) return false;
    HIDP_CAPS caps{};
    const bool ok = HidP_GetCaps(preparsed, &caps) == HIDP_STATUS_SUCCESS;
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
    ReadChannelWin32(HANDLE file, size_t reportLength)
        : file_(file), stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          done_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), buffer_(reportLength ? reportLength : 64) {}

    bool ready() const { return file_.valid() && stop_.valid() && done_.valid(); }

    ReadOutcome Read(std::vector<uint8_t>& report) override {
        if (WaitForSingleObject(stop_.get(), 0) == WAIT_OBJECT_0) return ReadOutcome::Stopped;
        OVERLAPPED ov{};
        ov.hEvent = done_.get();
        ResetEvent(done_.get());
        if (!ReadFile(file_.get(), buffer_.data(), static_cast<DWORD>(buffer_.size()), nullptr, &ov) &&
            GetLastError() != ERROR_IO_PENDING)
            return ReadOutcome::Failed;
        HANDLE waits[2] = {done_.get(), stop_.get()};
        DWORD transferred = 0;
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
            // The buffer and the OVERLAPPED must outlive the read, so wait for the cancel to land.
            CancelIo(file_.get());
            GetOverlappedResult(file_.get(), &ov, &transferred, TRUE);
            return ReadOutcome::Stopped;
        }
        if (!GetOverlappedResult(file_.get(), &ov, &transferred, FALSE)) return ReadOutcome::Failed;
        report.assign(buffer_.begin(), buffer_.begin() + transferred);
        return ReadOutcome::Report;
    }

    void Stop() override { SetEvent(stop_.get()); }

private:
    Handle file_;
    Handle stop_;
    Handle done_;
    std::vector<uint8_t> buffer_;
};

bool WriteInterrupt(HANDLE file, std::vector<uint8_t>& report) {
    Handle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done.valid()) return false;
    OVERLAPPED ov{};
    ov.hEvent = done.get();
    DWORD written = 0;
    if (!WriteFile(file, report.data(), static_cast<DWORD>(report.size()), nullptr, &ov)) {
        if (GetLastError() != ERROR_IO_PENDING) return false;
        // A device that stops taking reports must not freeze the caller.
        if (WaitForSingleObject(done.get(), kWriteTimeoutMs) != WAIT_OBJECT_0) CancelIo(file);
    }
    return GetOverlappedResult(file, &ov, &written, TRUE) && written == report.size();
}

} // namespace

HidPortWin32::~HidPortWin32() {
    for (auto& [path, h] : writeHandles_) CloseHandle(h);
}

std::vector<HidCollection> HidPortWin32::Enumerate() {
    std::vector<HidCollection> found;
    GUID hidGuid;
    HidD_GetHidGuid(&hidGuid);
    HDEVINFO set = SetupDiGetClassDevsW(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return found;
    for (DWORD i = 0;; ++i) {
        SP_DEVICE_INTERFACE_DATA itf{};
        itf.cbSize = sizeof itf;
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &hidGuid, i, &itf)) break;
        DWORD need = 0;
        SetupDiGetDeviceInterfaceDetailW(set, &itf, nullptr, 0, &need, nullptr);
        if (need < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
        std::vector<uint8_t> buffer(need + sizeof(wchar_t));
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (!SetupDiGetDeviceInterfaceDetailW(set, &itf, detail, need, nullptr, nullptr)) continue;
        HidCollection c;
        c.path = FromWide(detail->DevicePath);
        Handle h(OpenCollection(c.path, GENERIC_READ | GENERIC_WRITE, 0));
        c.identity.writable = h.valid();
        // Keyboards and mice are held by the system; access 0 still answers the identity queries.
        if (!h.valid()) h.reset(OpenCollection(c.path, 0, 0));
        if (!h.valid() || !Identify(h.get(), c.identity)) continue;
        found.push_back(std::move(c));
    }
    SetupDiDestroyDeviceInfoList(set);
    return found;
}

bool HidPortWin32::WriteReport(const HidCollection& collection, WriteMode mode, const uint8_t* data, size_t length) {
    // The system wants whole reports: pad a shorter one with zeros.
    std::vector<uint8_t> report(data, data + length);
    if (report.size() < collection.identity.outputReportLength) report.resize(collection.identity.outputReportLength);

    std::lock_guard lock(writeMutex_);
    HANDLE file;
    if (auto it = writeHandles_.find(collection.path); it != writeHandles_.end()) {
        file = it->second;
    } else {
        file = OpenCollection(collection.path, GENERIC_READ | GENERIC_WRITE, FILE_FLAG_OVERLAPPED);
        if (file == INVALID_HANDLE_VALUE) return false;
        writeHandles_[collection.path] = file;
    }
    const bool ok = mode == WriteMode::Control
                        ? HidD_SetOutputReport(file, report.data(), static_cast<ULONG>(report.size())) != FALSE
                        : WriteInterrupt(file, report);
    if (!ok) {
        // The device may be gone; the next write opens it afresh.
        CloseHandle(file);
        writeHandles_.erase(collection.path);
    }
    return ok;
}

std::unique_ptr<HidReadChannel> HidPortWin32::OpenRead(const HidCollection& collection) {
    HANDLE file = OpenCollection(collection.path, GENERIC_READ | GENERIC_WRITE, FILE_FLAG_OVERLAPPED);
    if (file == INVALID_HANDLE_VALUE) file = OpenCollection(collection.path, GENERIC_READ, FILE_FLAG_OVERLAPPED);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    auto channel = std::make_unique<ReadChannelWin32>(file, collection.identity.inputReportLength);
    if (!channel->ready()) return nullptr;
    return channel;
}

void HidPortWin32::Trace(const char* text) { OutputDebugStringA(text); }

} // namespace tw3::crelink
