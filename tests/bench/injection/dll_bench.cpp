// Cost of one key press and release through OndraDll.dll's export, beside a stand-in Crelink.dll
// that only records, next to the cost of the stand-in's two writes called directly.
#include <cstdio>
#include <string>

#include "common/protocol.h"
#include "injection/win32/winapi.h"
#include "tests/bench/injection/bench_timing.h"

using tw3::bench::NanosecondsPer;

namespace {

// Loads the injection DLL from a folder beside the executable, initialises it, then times its
// exported send against direct calls of the write function it ends in. Functions are fetched by
// name and cast to hand-written types, which must match the exports in parameters and calling
// convention because nothing checks them. Init comes before the first send, and End after the last
// timing.
template <typename F>
F Get(HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

} // namespace

int main() {
    wchar_t self[MAX_PATH];
    std::wstring folder(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
    // Keeps the last separator: C:\b\bench.exe becomes C:\b\. With no separator, npos + 1 wraps to
    // 0 and the folder is empty.
    folder.resize(folder.find_last_of(L"\\/") + 1);
    HMODULE dll = LoadLibraryW((folder + L"injection_dll\\OndraDll.dll").c_str());
    if (dll == nullptr) {
        std::printf("OndraDll.dll not found beside the benchmark\n");
        return 1;
    }
    using Fn1 = int32_t(__stdcall*)(uint32_t);
    using Fn3 = int32_t(__stdcall*)(uint32_t, uint32_t, uint32_t);
    using Write = int32_t(__stdcall*)(const tw3::DeviceSelector*, uint32_t, uint32_t, const uint8_t*, uint32_t,
                                      uint32_t, uint32_t);
    if (Get<Fn1>(dll, "Init")(tw3::kInjectionAccessConstant) != 1) {
        std::printf("Init failed\n");
        return 1;
    }
    const auto send = Get<Fn3>(dll, "VKSendWinMakeCodeSingle_KB");
    // GetModuleHandleW finds a module already in the process and loads nothing, so this has to
    // follow the successful Init.
    const auto write = Get<Write>(GetModuleHandleW(L"Crelink.dll"), "RequestWriteOne");
    constexpr int kRounds = 1000000;
    const double pressRelease = NanosecondsPer(kRounds, [&](int) {
        send(0, 0x01E, 0);
        send(0, 0x01E, 1);
    });
    const uint8_t report[30] = {6, 4, 4};
    // Two writes a round, to stand beside the press and the release above.
    const double writes = NanosecondsPer(kRounds, [&](int) {
        write(&tw3::kSelectorVirtualWrite, 0, 0, report, 30, 0, 0);
        write(&tw3::kSelectorVirtualWrite, 0, 0, report, 30, 0, 0);
    });
    std::printf("OndraDll.dll (Wine): VKSendWinMakeCodeSingle_KB press+release, recording Crelink: %.1f ns\n",
                pressRelease);
    std::printf("OndraDll.dll (Wine): the stand-in's two writes alone: %.1f ns\n", writes);
    Get<Fn1>(dll, "End")(0);
    return 0;
}
