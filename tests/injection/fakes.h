// A fake operating system and a recording Crelink.dll for the injection core.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "common/crelink_api.h"
#include "injection/injection_os.h"

namespace tw3::test {

// One call the core made to the system; fields unused by a kind stay 0.
struct OsCall {
    enum Kind { Keybd, Post, Send, Mouse, Box, Sleep } kind;
    uint32_t a = 0, b = 0, c = 0, d = 0;
    std::u16string text = {};
    bool operator==(const OsCall&) const = default;
};

// Crelink.dll as the core sees it: its functions are plain functions, so what they record is
// process-wide, as in the real library.
struct CrelinkRecord {
    struct Write {
        DeviceSelector selector;
        uint32_t zero1, zero2, length, check, zero3;
        std::vector<uint8_t> data;
    };
    std::vector<uint32_t> initTags, endTags;
    std::vector<Write> writes;
    int countCalls = 0;
    DeviceSelector countSelector{};
    uint32_t countCheck = 0;
    int initResult = 1;
    int writeResult = 1;
    // When not empty, consumed one per write before writeResult applies.
    std::vector<int> scriptedWriteResults;
    int countResult = 2;

    static CrelinkRecord& Get();
    void Reset() { *this = CrelinkRecord{}; }
    // Data bytes of every write, in order.
    std::vector<std::vector<uint8_t>> Reports() const;
};

class FakeOs : public InjectionOs {
public:
    bool loadFails = false;
    std::set<std::string> missing;
    int loads = 0, frees = 0;
    int16_t numLock = 0, capsLock = 0;
    ScreenPoint cursor{0, 0};
    int screenWidth = 1920, screenHeight = 1080;
    int virtualLeft = 0, virtualTop = 0, virtualWidth = 1920, virtualHeight = 1080;
    uint64_t counter = 0;
    uint64_t counterStep = 7919;
    std::vector<OsCall> calls;
    std::vector<uint32_t> sendTimeouts; // the wait each sent message was given

    void* LoadClientLibrary() noexcept override;
    void* FindFunction(void* library, const char* name) noexcept override;
    void FreeClientLibrary(void* library) noexcept override;
    void KeybdEvent(uint8_t virtualKey, uint8_t scanCode, uint32_t flags) noexcept override;
    uint32_t MapVirtualKeyToScan(uint32_t virtualKey) noexcept override;
    void PostKeyMessage(uint32_t window, uint32_t message, uint32_t wParam, uint32_t lParam) noexcept override;
    void SendKeyMessage(uint32_t window, uint32_t message, uint32_t wParam, uint32_t lParam,
                        uint32_t timeoutMs) noexcept override;
    int16_t GetKeyState(int virtualKey) noexcept override;
    void MouseEvent(uint32_t flags, int32_t dx, int32_t dy, uint32_t data) noexcept override;
    ScreenPoint GetCursorPos() noexcept override { return cursor; }
    int GetSystemMetrics(int index) noexcept override;
    uint64_t QueryPerformanceCounter() noexcept override { return counter += counterStep; }
    void ShowMessageBox(const char16_t* text, const char16_t* caption) noexcept override;
    void Sleep(uint32_t milliseconds) noexcept override;

    // The calls of one kind.
    std::vector<OsCall> Of(OsCall::Kind kind) const;
};

} // namespace tw3::test
