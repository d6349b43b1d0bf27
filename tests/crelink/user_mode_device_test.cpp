// The user-mode stand-in for the virtual device, under Crelink's own request rules.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "common/checksum.h"
#include "common/protocol.h"
#include "libs/crelink/crelink_library.h"
#include "libs/crelink/user_mode_device.h"
#include "tests/crelink/fake_hid_port.h"

namespace tw3::crelink::testing {
namespace {

class Recorder final : public InputSink {
public:
    void Send(const std::vector<InputEvent>& events) override {
        std::lock_guard lock(mutex);
        sent.insert(sent.end(), events.begin(), events.end());
    }
    bool NumLockOn() override { return true; }
    std::mutex mutex;
    std::vector<InputEvent> sent;
};

HidIdentity VirtualCollection() {
    HidIdentity id;
    id.vendorId = kVirtualVendorId;
    id.productId = kVirtualProductId;
    id.usagePage = 0xFF00;
    id.usage = 0x0001;
    id.inputReportLength = 30;
    id.outputReportLength = 30;
    id.writable = true;
    return id;
}

struct Rig {
    FakeHidPort system;
    Recorder sink;
    UserModePort port{system, sink};
    CrelinkLibrary library{port};
    Rig() { library.Init(kInjectionCallerTag); }

    int Write(std::vector<uint8_t> report) {
        report.resize(30);
        return library.WriteOne(&kSelectorVirtualWrite, 0, 0, report.data(), 30,
                                CrelinkCheckSum(kSelectorVirtualWrite, 0, 0, report.data(), 30));
    }
    int Count() {
        return library.GetDeviceCount(&kSelectorVirtualCount, 0, 0, CrelinkCheckSum(kSelectorVirtualCount, 0, 0));
    }
};

const std::vector<uint8_t> kPressA = {kInjectReportId, kInjectKeyboard, 0, 0x04};

TEST(UserModeDeviceTest, WithoutTheDriverReportsBecomeInputAndNoDeviceIsCounted) {
    Rig rig;
    EXPECT_EQ(rig.Count(), 0) << "the installer must still see that the driver is missing";
    ASSERT_EQ(rig.Write(kPressA), 1);
    ASSERT_EQ(rig.Write({kInjectReportId, kInjectKeyboard}), 1);
    ASSERT_EQ(rig.Write({kInjectReportId, kInjectConsumer, 0xE2, 0x00}), 1);
    ASSERT_EQ(rig.Write({kInjectReportId, kInjectMouse, 0x01, 0, 0, 0x00, 0x40, 0x00, 0x40}), 1);
    const KeyInfo a{0x1E, false, 'A', 0};
    const KeyInfo mute{0x20, true, 0xAD, 0};
    EXPECT_EQ(rig.sink.sent,
              (std::vector<InputEvent>{InputEvent::KeyEvent(a, false, true), InputEvent::KeyEvent(a, true, true),
                                       InputEvent::KeyEvent(mute, false, true), InputEvent::MoveEvent(32769, 32769),
                                       InputEvent::ButtonEvent(MouseButton::Left, false)}));
    EXPECT_EQ(rig.port.Served(), 4u);
    EXPECT_TRUE(rig.system.Written().empty());
    // The port command cycles another device's USB port: nothing in user mode can.
    EXPECT_EQ(rig.Write({kPortCommandReportId, 1}), 0);
}

TEST(UserModeDeviceTest, TheDriverWhenPresentTakesTheReportsUnlessTheHookAsksOtherwise) {
    Rig rig;
    rig.system.Add(u"virtual", VirtualCollection());
    EXPECT_EQ(rig.Count(), 1);
    ASSERT_EQ(rig.Write(kPressA), 1);
    EXPECT_EQ(rig.system.Written().size(), 1u);
    EXPECT_TRUE(rig.sink.sent.empty());

    EXPECT_FALSE(rig.port.ServeAlways(true));
    ASSERT_EQ(rig.Write({kInjectReportId, kInjectKeyboard, 0, 0x05}), 1);
    EXPECT_EQ(rig.system.Written().size(), 1u) << "the hook cannot tell the driver's input from typed keys";
    EXPECT_EQ(rig.sink.sent.size(), 1u);
    EXPECT_EQ(rig.Count(), 1) << "the device is still there";
    EXPECT_TRUE(rig.port.ServeAlways(false));
    const KeyInfo b{0x30, false, 'B', 0};
    EXPECT_EQ(rig.sink.sent.back(), InputEvent::KeyEvent(b, true, true))
        << "B, held by the stand-in, is let go: the driver's reports would never release it";
    ASSERT_EQ(rig.Write({kInjectReportId, kInjectKeyboard}), 1);
    EXPECT_EQ(rig.system.Written().size(), 2u);
    EXPECT_EQ(rig.sink.sent.size(), 2u);
}

} // namespace
} // namespace tw3::crelink::testing
