// Crelink.dll as it ships, bound by name through the callers' function table. Wine has no HID
// devices here, so this proves the exports, their calling convention and the request rules.
#include <gtest/gtest.h>

#include "common/checksum.h"
#include "common/crelink_api.h"
#include "common/protocol.h"
#include "tests/common/win32/test_files.h"

namespace {

using tw3::CrelinkCheckSum;

int TW3_STDCALL Handler(void*) { return 1; }

uint32_t Value(tw3::CrelinkCallback cb) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cb)); }

class CrelinkDllTest : public ::testing::Test {
protected:
    void SetUp() override {
        library = LoadLibraryW((tw3::test::ModuleFolder() + L"Crelink.dll").c_str());
        ASSERT_NE(library, nullptr);
        Fetch("Debug", f.Debug);
        Fetch("Init", f.Init);
        Fetch("End", f.End);
        Fetch("RequestGetDeviceCount", f.RequestGetDeviceCount);
        Fetch("DeleteRequestFromUnitId", f.DeleteRequestFromUnitId);
        Fetch("DeleteRequestFromHandle", f.DeleteRequestFromHandle);
        Fetch("RequestWrite", f.RequestWrite);
        Fetch("RequestWriteOne", f.RequestWriteOne);
        Fetch("RequestStatusWrite", f.RequestStatusWrite);
        Fetch("RequestStatusGet", f.RequestStatusGet);
        Fetch("RequestAsyncRead", f.RequestAsyncRead);
    }
    void TearDown() override {
        if (library) FreeLibrary(library);
    }
    template <typename F>
    void Fetch(const char* name, F& fn) {
        fn = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library, name)));
        ASSERT_NE(fn, nullptr) << name;
    }
    HMODULE library = nullptr;
    tw3::CrelinkFunctions f;
};

TEST_F(CrelinkDllTest, EveryExportAnswersByNameWithTheRequestRules) {
    ASSERT_GT(f.Init(0), 0);
    EXPECT_EQ(f.Debug(0), 0);

    const tw3::DeviceSelector count = tw3::kSelectorVirtualCount;
    EXPECT_EQ(f.RequestGetDeviceCount(&count, 0, 0, CrelinkCheckSum(count, 0, 0), 0), 0);
    EXPECT_EQ(f.RequestGetDeviceCount(&count, 0, 0, CrelinkCheckSum(count, 0, 0) + 1, 0), 0);

    // No virtual device: the user-mode one takes the writes (an empty keyboard report types
    // nothing) but is not counted, and the port command needs the driver.
    uint8_t report[30] = {6, 4};
    const tw3::DeviceSelector write = tw3::kSelectorVirtualWrite;
    EXPECT_EQ(f.RequestWriteOne(&write, 0, 0, report, 30, CrelinkCheckSum(write, 0, 0, report, 30), 0), 1);
    EXPECT_EQ(f.RequestGetDeviceCount(&count, 0, 0, CrelinkCheckSum(count, 0, 0), 0), 0);
    uint8_t port[30] = {7, 1};
    EXPECT_EQ(f.RequestWriteOne(&write, 0, 0, port, 30, CrelinkCheckSum(write, 0, 0, port, 30), 0), 0);
    const uint8_t led[2] = {5, 2};
    const tw3::DeviceSelector leds = tw3::kSelectorKeyboardLeds;
    uint32_t ledId = 0xDEAD;
    EXPECT_EQ(f.RequestStatusWrite(&leds, Handler, tw3::kLedRequestTag, led, 2,
                                   CrelinkCheckSum(leds, Value(Handler), tw3::kLedRequestTag, led, 2), &ledId),
              0);
    EXPECT_EQ(ledId, 0xDEADu);

    // A standing read is taken even before its keyboard is there, and ends on request.
    const tw3::DeviceSelector keys = tw3::kSelectorKeyboardKeys;
    const uint32_t check = CrelinkCheckSum(keys, Value(Handler), tw3::kKeysRequestTag);
    uint32_t readId = 0;
    EXPECT_EQ(f.RequestAsyncRead(&keys, Handler, tw3::kKeysRequestTag, check + 1, &readId), 0);
    EXPECT_EQ(readId, 0u);
    ASSERT_EQ(f.RequestAsyncRead(&keys, Handler, tw3::kKeysRequestTag, check, &readId), 1);
    EXPECT_NE(readId, 0u);
    EXPECT_EQ(f.DeleteRequestFromUnitId(readId), 1);
    EXPECT_EQ(f.DeleteRequestFromUnitId(readId), 0);

    uint32_t a = 0, b = 0;
    ASSERT_EQ(f.RequestAsyncRead(&keys, Handler, tw3::kKeysRequestTag, check, &a), 1);
    ASSERT_EQ(f.RequestStatusGet(&keys, Handler, 3, CrelinkCheckSum(keys, Value(Handler), 3), &b), 1);
    EXPECT_NE(a, b);
    EXPECT_EQ(f.DeleteRequestFromHandle(Handler), 2);

    ASSERT_EQ(f.RequestAsyncRead(&keys, Handler, tw3::kKeysRequestTag, check, &a), 1);
    // End stops the read and its thread before it returns.
    EXPECT_EQ(f.End(0), 1);
    EXPECT_EQ(f.DeleteRequestFromUnitId(a), 0);
    EXPECT_EQ(f.RequestGetDeviceCount(&count, 0, 0, CrelinkCheckSum(count, 0, 0), 0), 0);
}

#ifndef TW3_NO_ONDRADLL
// OndraDll.dll binds the Crelink.dll beside it by name: with the real one it comes up, asks it for
// the virtual device (none under Wine) and ends it again.
TEST(CrelinkWithOndraDll, TheInjectionLibraryBindsTheRealExports) {
    const std::wstring here = tw3::test::ModuleFolder();
    const std::wstring dir = here + L"ondra beside crelink\\";
    CreateDirectoryW(dir.c_str(), nullptr);
    for (const wchar_t* name : {L"OndraDll.dll", L"Crelink.dll"})
        ASSERT_TRUE(CopyFileW((here + name).c_str(), (dir + name).c_str(), FALSE));
    HMODULE ondra = LoadLibraryW((dir + L"OndraDll.dll").c_str());
    ASSERT_NE(ondra, nullptr);
    using Fn1 = int32_t(__stdcall*)(uint32_t);
    using Fn0 = int32_t(__stdcall*)();
    auto init = reinterpret_cast<Fn1>(reinterpret_cast<void*>(GetProcAddress(ondra, "Init")));
    auto count = reinterpret_cast<Fn0>(reinterpret_cast<void*>(GetProcAddress(ondra, "GetDriverDeviceCount")));
    auto end = reinterpret_cast<Fn0>(reinterpret_cast<void*>(GetProcAddress(ondra, "End")));
    ASSERT_TRUE(init && count && end);
    EXPECT_EQ(init(tw3::kInjectionAccessConstant), 1);
    EXPECT_NE(GetModuleHandleW((dir + L"Crelink.dll").c_str()), nullptr);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(end(), 1);
    FreeLibrary(ondra);
}
#endif

} // namespace
