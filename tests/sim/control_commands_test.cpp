// The control channel's commands against a live simulated device, one answer line each.
#include <gtest/gtest.h>

#include "common/checksum.h"
#include "common/protocol.h"
#include "libs/crelink/crelink_library.h"
#include "sim/hid/control_commands.h"
#include "tests/sim/recording_sink.h"

namespace tw3::simhid::testing {
namespace {

// The address of this callback matters as well as its code: it is one of the values the AsyncRead
// checksum covers.
int TW3_STDCALL Ignore(void*) { return 1; }

TEST(ControlCommandsTest, AnswersOneLinePerCommand) {
    RecordingSink sink;
    VirtualDevice device(sink);
    SimulatedPort port(device);
    crelink::CrelinkLibrary library(port);
    // Every command runs against the same port and device, so the answers depend on what came
    // before and the lines cannot be reordered freely.
    auto run = [&](const char* line) { return RunCommand(line, port, device); };

    struct Case {
        const char* line;
        const char* answer;
    };
    // Run before the library is initialised. Case and surrounding spaces do not matter for ping,
    // and the closing status line shows that none of the refused commands moved a counter.
    const Case before[] = {
        {"ping", "ok"},
        {"  PING  ", "ok"},
        {"led", "ok none"},
        {"last", "ok none"},
        {"macro bank", "error no standing read on the keyboard's key collection"},
        {"macro 0x1400", "error not a macro-key report: 0x1400"},
        {"macro", "error wrong number of arguments for macro"},
        {"ping now", "error wrong number of arguments for ping"},
        {"", "error empty command"},
        {"tap A", "error unknown command: tap"},
        {"status", "ok written=0 delivered=0 failed_reads=0 led_writes=0 key_reads=0 held="},
    };
    for (const Case& c : before) EXPECT_EQ(run(c.line), c.answer) << c.line;

    ASSERT_EQ(library.Init(0), 1);
    uint32_t id = 0;
    // The checksum takes the callback as 32 bits, and it must be the same function that AsyncRead
    // is given.
    const uint32_t callback = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&Ignore));
    // This leaves a read standing on the key collection. Without one, the macro command was
    // refused above; with it, macro m1 is delivered below.
    ASSERT_EQ(library.AsyncRead(&kSelectorKeyboardKeys, &Ignore, kKeysRequestTag,
                                CrelinkCheckSum(kSelectorKeyboardKeys, callback, kKeysRequestTag), &id),
              1);
    // These two bytes come back from the led command as 05 03.
    const uint8_t leds[2] = {5, 3};
    library.StatusWrite(&kSelectorKeyboardLeds, nullptr, kLedRequestTag, leds, 2,
                        CrelinkCheckSum(kSelectorKeyboardLeds, 0, kLedRequestTag, leds, 2), &id);
    const auto press = Inject(4, {0xE1, 0x04});
    library.WriteOne(&kSelectorVirtualWrite, 0, 0, press.data(), 30,
                     CrelinkCheckSum(kSelectorVirtualWrite, 0, 0, press.data(), 30));

    EXPECT_EQ(run("wait"), "ok");
    EXPECT_EQ(run("macro m1"), "ok delivered 1");
    EXPECT_EQ(run("led"), "ok 05 03");
    EXPECT_EQ(run("last"), "ok 06 04 e1 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                           "00 00");
    EXPECT_EQ(run("status"), "ok written=1 delivered=1 failed_reads=0 led_writes=1 key_reads=1 held=e1,04");
    // Empties the sink of everything recorded so far, so the next count belongs to release alone:
    // two entries, matching the two held values e1 and 04.
    sink.Take();
    EXPECT_EQ(run("release"), "ok");
    EXPECT_EQ(sink.Take().size(), 2u);
    // Releasing clears the held list but leaves the written count at 1.
    EXPECT_EQ(run("status"), "ok written=1 delivered=1 failed_reads=0 led_writes=1 key_reads=1 held=");
    library.End(0);
}

} // namespace
} // namespace tw3::simhid::testing
