// Owners whose rules are Windows' own, on Wine.
#include <gtest/gtest.h>

#include <thread>

#include "common/win32/owners.h"

namespace tw3::win32 {
namespace {

// Whether the calling thread's COM is started, asked without changing it for good.
bool ComStarted() {
    const HRESULT probe = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (SUCCEEDED(probe)) CoUninitialize();
    return probe != S_OK; // S_FALSE or RPC_E_CHANGED_MODE: it was already
}

TEST(OleSession, StartsComForItsLifeAndLeavesAnotherApartmentAlone) {
    std::thread([] {
        EXPECT_FALSE(ComStarted());
        {
            const OleSession ole;
            EXPECT_TRUE(ole.Ok());
            EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE); // a single-threaded one
            {
                const OleSession again; // nested: counted, and undone once
                EXPECT_TRUE(again.Ok());
            }
            EXPECT_TRUE(ComStarted());
        }
        EXPECT_FALSE(ComStarted());
    }).join();

    // A thread that runs a multithreaded apartment: the session does not start, and its end must not
    // take that apartment's own start away.
    std::thread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        {
            const OleSession ole;
            EXPECT_FALSE(ole.Ok());
        }
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE); // still started
        CoUninitialize();
        CoUninitialize();
    }).join();
}

} // namespace
} // namespace tw3::win32
