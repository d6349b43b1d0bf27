/*
 * Replaces the operating system and the Crelink client library with versions that record what they
 * are asked to do. FakeOs hands out a token as the loaded library and resolves four function names
 * to the fakes below. Those write to the one CrelinkRecord of the process, while system calls go,
 * in order, into the list of the FakeOs they were made on. Results and failures are set beforehand
 * and the records read afterwards; the shared record keeps its contents from one FakeOs to the
 * next until it is cleared.
 */
#include "tests/injection/fakes.h"

#include <cstring>

namespace tw3::test {
namespace {

int TW3_STDCALL FakeInit(uint32_t tag) {
    CrelinkRecord::Get().initTags.push_back(tag);
    return CrelinkRecord::Get().initResult;
}
int TW3_STDCALL FakeEnd(uint32_t tag) {
    CrelinkRecord::Get().endTags.push_back(tag);
    return 1;
}
int TW3_STDCALL FakeWriteOne(const DeviceSelector* selector, uint32_t zero1, uint32_t zero2, const uint8_t* data,
                             uint32_t length, uint32_t check, uint32_t zero3) {
    auto& r = CrelinkRecord::Get();
    // Copies the selector and the bytes, so the entry stays valid when the caller reuses its
    // buffer. The write is recorded before the result is chosen, so one that reports failure is
    // listed too.
    r.writes.push_back({*selector, zero1, zero2, length, check, zero3, std::vector<uint8_t>(data, data + length)});
    // Scripted results are used up one per write, then writeResult applies: with 0, 1 scripted and
    // writeResult 5, four writes return 0, 1, 5, 5.
    if (!r.scriptedWriteResults.empty()) {
        const int result = r.scriptedWriteResults.front();
        r.scriptedWriteResults.erase(r.scriptedWriteResults.begin());
        return result;
    }
    return r.writeResult;
}
int TW3_STDCALL FakeGetDeviceCount(const DeviceSelector* selector, uint32_t, uint32_t, uint32_t check, uint32_t) {
    auto& r = CrelinkRecord::Get();
    ++r.countCalls;
    // Only the latest call's selector and check are kept, while countCalls counts them all.
    r.countSelector = *selector;
    r.countCheck = check;
    return r.countResult;
}

// Only its address matters: it is the library handle that FindFunction compares against.
int g_libraryToken;

} // namespace

CrelinkRecord& CrelinkRecord::Get() {
    // Created on first use. The fakes are plain functions with no object passed to them, so they
    // reach the record through here.
    static CrelinkRecord record;
    return record;
}

std::vector<std::vector<uint8_t>> CrelinkRecord::Reports() const {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& w : writes) out.push_back(w.data);
    return out;
}

void* FakeOs::LoadClientLibrary() noexcept {
    // A failed load is not counted, so loads holds only the handles really given out.
    if (loadFails) return nullptr;
    ++loads;
    return &g_libraryToken;
}

void* FakeOs::FindFunction(void* library, const char* name) noexcept {
    // A name listed in missing is refused before the table is tried, which lets a test take away a
    // single function.
    if (library != &g_libraryToken || missing.count(name)) return nullptr;
    if (!std::strcmp(name, "Init")) return reinterpret_cast<void*>(&FakeInit);
    if (!std::strcmp(name, "End")) return reinterpret_cast<void*>(&FakeEnd);
    if (!std::strcmp(name, "RequestWriteOne")) return reinterpret_cast<void*>(&FakeWriteOne);
    if (!std::strcmp(name, "RequestGetDeviceCount")) return reinterpret_cast<void*>(&FakeGetDeviceCount);
    return nullptr;
}

void FakeOs::FreeClientLibrary(void*) noexcept { ++frees; }

void FakeOs::KeybdEvent(uint8_t virtualKey, uint8_t scanCode, uint32_t flags) noexcept {
    calls.push_back({OsCall::Keybd, virtualKey, scanCode, flags});
}

// A stand-in for the layout's scan codes: distinct per key, visible in the recorded calls.
uint32_t FakeOs::MapVirtualKeyToScan(uint32_t virtualKey) noexcept { return 0x100 + (virtualKey ^ 0x5A); }

void FakeOs::PostKeyMessage(uint32_t window, uint32_t message, uint32_t wParam, uint32_t lParam) noexcept {
    calls.push_back({OsCall::Post, window, message, wParam, lParam});
}
void FakeOs::SendKeyMessage(uint32_t window, uint32_t message, uint32_t wParam, uint32_t lParam,
                            uint32_t timeoutMs) noexcept {
    calls.push_back({OsCall::Send, window, message, wParam, lParam});
    // Timeouts are kept apart from the calls: entry i belongs to the i-th Send call, not to the
    // i-th call overall.
    sendTimeouts.push_back(timeoutMs);
}

int16_t FakeOs::GetKeyState(int virtualKey) noexcept {
    // 0x90 is Num Lock and 0x14 is Caps Lock; every other key reads as up and not toggled.
    if (virtualKey == 0x90) return numLock;
    if (virtualKey == 0x14) return capsLock;
    return 0;
}

void FakeOs::MouseEvent(uint32_t flags, int32_t dx, int32_t dy, uint32_t data) noexcept {
    // Negative movements are stored as unsigned, so a dx of -1 is recorded as 0xFFFFFFFF.
    calls.push_back({OsCall::Mouse, flags, static_cast<uint32_t>(dx), static_cast<uint32_t>(dy), data});
}

int FakeOs::GetSystemMetrics(int index) noexcept {
    switch (index) {
    case kMetricScreenWidth: return screenWidth;
    case kMetricScreenHeight: return screenHeight;
    case kMetricVirtualLeft: return virtualLeft;
    case kMetricVirtualTop: return virtualTop;
    case kMetricVirtualWidth: return virtualWidth;
    case kMetricVirtualHeight: return virtualHeight;
    default: return 0;
    }
}

void FakeOs::ShowMessageBox(const char16_t* text, const char16_t* caption) noexcept {
    // Text and caption share one string, so "Hi" with the caption "Err" is recorded as "Hi|Err".
    calls.push_back({OsCall::Box, 0, 0, 0, 0, std::u16string(text) + u"|" + caption});
}

void FakeOs::Sleep(uint32_t milliseconds) noexcept { calls.push_back({OsCall::Sleep, milliseconds}); }

std::vector<OsCall> FakeOs::Of(OsCall::Kind kind) const {
    std::vector<OsCall> out;
    for (const auto& c : calls)
        if (c.kind == kind) out.push_back(c);
    return out;
}

} // namespace tw3::test
