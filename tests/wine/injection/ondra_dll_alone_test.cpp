// OndraDll.dll in a folder without Crelink.dll: Init reports it, and no send pretends to work.
#include <gtest/gtest.h>

#include "common/protocol.h"
#include "injection/win32/winapi.h"

namespace {

template <typename F>
F Get(HMODULE dll, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
}

TEST(OndraDllAlone, InitFailsAndSendsFail) {
    HMODULE dll = LoadLibraryW(L"OndraDll.dll");
    ASSERT_NE(dll, nullptr);
    using Fn0 = int32_t(__stdcall*)();
    using Fn1 = int32_t(__stdcall*)(uint32_t);
    using Fn3 = int32_t(__stdcall*)(uint32_t, uint32_t, uint32_t);
    // The library itself loads without Crelink.dll; its absence shows only here, as -1.
    EXPECT_EQ(Get<Fn1>(dll, "Init")(tw3::kInjectionAccessConstant), -1);
    EXPECT_EQ(GetModuleHandleW(L"Crelink.dll"), nullptr);
    EXPECT_EQ(Get<Fn0>(dll, "GetDriverDeviceCount")(), 0);
    // After the failed Init the sends answer 0, the same value as a refused send.
    EXPECT_EQ(Get<Fn3>(dll, "VKSendWinMakeCodeSingle_KB")(0, 0x1E, 0), 0);
    EXPECT_EQ(Get<Fn1>(dll, "LeftClick")(1), 0);
    // The failure is not remembered as a finished start: a second Init looks for the library again
    // and reports the same.
    EXPECT_EQ(Get<Fn1>(dll, "Init")(tw3::kInjectionAccessConstant), -1); // tries again
    // End succeeds even though no Init did.
    EXPECT_EQ(Get<Fn0>(dll, "End")(), 1);
    EXPECT_TRUE(FreeLibrary(dll));
}

} // namespace
