// Cost of one key press and release through the injection core, with a write that does nothing,
// so what is measured is the core's own share of a send.
#include <cstdio>
#include <string_view>

#include "common/protocol.h"
#include "injection/injector.h"
#include "tests/bench/injection/bench_timing.h"

using tw3::bench::NanosecondsPer;

namespace {

// Runs the injection core against an operating system made of stubs and times three loops: press
// and release with no other key held, the same with 20 keys held, and the two stub writes alone.
// The core looks its client functions up by name through QuietOs, so Init has to succeed before
// anything is sent. One core serves the first two loops and keeps its held keys between them,
// which makes their order matter. The third figure is the floor to set the other two against.
int TW3_STDCALL NoInit(uint32_t) { return 1; }
int TW3_STDCALL NoEnd(uint32_t) { return 1; }
int TW3_STDCALL NoCount(const tw3::DeviceSelector*, uint32_t, uint32_t, uint32_t, uint32_t) { return 1; }
// Volatile, so the compiler must carry out the store in NoWrite and cannot drop the reads of data
// and check that feed it.
volatile uint32_t g_sink;
int TW3_STDCALL NoWrite(const tw3::DeviceSelector*, uint32_t, uint32_t, const uint8_t* data, uint32_t, uint32_t check,
                        uint32_t) {
    g_sink = data[2] + check;
    return 1;
}

class QuietOs final : public tw3::InjectionOs {
public:
    // Any non-null pointer will do as the library handle, since FindFunction ignores it and
    // FreeClientLibrary releases nothing.
    void* LoadClientLibrary() noexcept override { return this; }
    // The functions pass through void*, so the compiler cannot check them against the types they
    // are called as: a stub's parameters and calling convention must be kept in step by hand.
    // Other names give null.
    void* FindFunction(void*, const char* name) noexcept override {
        const std::string_view n(name);
        if (n == "Init") return reinterpret_cast<void*>(&NoInit);
        if (n == "End") return reinterpret_cast<void*>(&NoEnd);
        if (n == "RequestWriteOne") return reinterpret_cast<void*>(&NoWrite);
        if (n == "RequestGetDeviceCount") return reinterpret_cast<void*>(&NoCount);
        return nullptr;
    }
    void FreeClientLibrary(void*) noexcept override {}
    void KeybdEvent(uint8_t, uint8_t, uint32_t) noexcept override {}
    uint32_t MapVirtualKeyToScan(uint32_t) noexcept override { return 0; }
    void PostKeyMessage(uint32_t, uint32_t, uint32_t, uint32_t) noexcept override {}
    void SendKeyMessage(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) noexcept override {}
    int16_t GetKeyState(int) noexcept override { return 0; }
    void MouseEvent(uint32_t, int32_t, int32_t, uint32_t) noexcept override {}
    tw3::ScreenPoint GetCursorPos() noexcept override { return {0, 0}; }
    int GetSystemMetrics(int) noexcept override { return 1920; }
    uint64_t QueryPerformanceCounter() noexcept override { return 0; }
    void ShowMessageBox(const char16_t*, const char16_t*) noexcept override {}
    void Sleep(uint32_t) noexcept override {}
};

} // namespace

int main() {
    QuietOs os;
    tw3::Injector core(os);
    if (core.Init(tw3::kInjectionAccessConstant) != 1) return 1;
    constexpr int kRounds = 2000000;
    const uint16_t codes[] = {0x01E, 0x137, 0x120, 0x148}; // letter, Print Screen, Mute, E0 arrow
    // The mask i & 3 walks the four codes in turn (i = 5 picks 0x137), so the mean covers 500,000
    // rounds of each. Each round releases what it pressed, leaving none of them held for the next
    // loop.
    const double pressRelease = NanosecondsPer(kRounds, [&](int i) {
        core.VKSendWinMakeCodeSingle_KB(0, codes[i & 3], 0);
        core.VKSendWinMakeCodeSingle_KB(0, codes[i & 3], 1);
    });
    // A press with 20 keys already held: the list scan at its longest common size.
    for (uint16_t code = 0x10; code < 0x24; ++code) core.VKSendWinMakeCodeSingle_KB(0, code, 0);
    const double crowded = NanosecondsPer(kRounds, [&](int) {
        // 0x02C lies outside the held range 0x10 to 0x23, so each round adds a 21st key and takes
        // it away again.
        core.VKSendWinMakeCodeSingle_KB(0, 0x02C, 0);
        core.VKSendWinMakeCodeSingle_KB(0, 0x02C, 1);
    });
    // Called through a pointer the compiler cannot see through, as the core calls it.
    const uint8_t report[30] = {6, 4, 4};
    tw3::CrelinkRequestWriteOne volatile write = &NoWrite;
    const double writeOnly = NanosecondsPer(kRounds, [&](int) {
        write(&tw3::kSelectorVirtualWrite, 0, 0, report, 30, 0, 0);
        write(&tw3::kSelectorVirtualWrite, 0, 0, report, 30, 0, 0);
    });
    std::printf("injection core: VKSendWinMakeCodeSingle_KB press+release, no-op write: %.1f ns\n", pressRelease);
    std::printf("injection core: same with 20 keys held: %.1f ns\n", crowded);
    std::printf("injection core: the two no-op writes alone: %.1f ns\n", writeOnly);
    return 0;
}
