#include "libs/crelink/selector_match.h"

#include <gtest/gtest.h>

#include "common/protocol.h"

namespace tw3::crelink {
namespace {

// The collections a machine with the virtual device and the keyboard shows.
const HidIdentity kVirtualVendor{0x1BCF, 0x05E3, 0xFF00, 0x0001, 0, 30, 0, true};
const HidIdentity kVirtualVendorReadOnly{0x1BCF, 0x05E3, 0xFF00, 0x0001, 0, 30, 0, false};
const HidIdentity kVirtualMouse{0x1BCF, 0x05E3, 0x0001, 0x0002, 8, 0, 0, false};
const HidIdentity kKeyboardLeds{0x04D9, 0x2819, 0x0008, 0x0089, 0, 2, 0, true};
const HidIdentity kKeyboardKeys{0x04D9, 0x2819, 0x000C, 0x0001, 3, 0, 0, true};

TEST(SelectorMatch, TheSuitesSelectorsPickTheirCollectionsOnly) {
    struct Case {
        const char* name;
        DeviceSelector selector;
        bool vendor, vendorReadOnly, mouse, leds, keys;
    };
    const Case cases[] = {
        {"virtual count", kSelectorVirtualCount, true, true, false, false, false},
        // The write selector also asks for output reports and write access.
        {"virtual write", kSelectorVirtualWrite, true, false, false, false, false},
        {"keyboard leds", kSelectorKeyboardLeds, false, false, false, true, false},
        {"keyboard keys", kSelectorKeyboardKeys, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SelectorMatches(c.selector, kVirtualVendor), c.vendor);
        EXPECT_EQ(SelectorMatches(c.selector, kVirtualVendorReadOnly), c.vendorReadOnly);
        EXPECT_EQ(SelectorMatches(c.selector, kVirtualMouse), c.mouse);
        EXPECT_EQ(SelectorMatches(c.selector, kKeyboardLeds), c.leds);
        EXPECT_EQ(SelectorMatches(c.selector, kKeyboardKeys), c.keys);
    }
}

TEST(SelectorMatch, EachMaskBitMakesItsFieldCountAndNothingElse) {
    // A selector whose every field is wrong for kKeyboardKeys: only the masked fields decide.
    const DeviceSelector wrong{0, 0x1111, 0x2222, 0x3333, 0x4444, {1, 1, 1, 1}};
    struct Case {
        uint32_t mask;
        bool matches;
    };
    const Case cases[] = {
        {0x00, true},
        {kMatchVendor, false},
        {kMatchProduct, false},
        {kMatchUsagePage, false},
        {kMatchUsage, false},
        // keys: input reports, no output, no feature: the capability byte for output fails
        {kMatchCapabilities, false},
        {0x20, false},
        {0x80000000u, false}, // undefined bits match nothing
    };
    for (const Case& c : cases) {
        DeviceSelector s = wrong;
        s.mask = c.mask;
        EXPECT_EQ(SelectorMatches(s, kKeyboardKeys), c.matches) << std::hex << c.mask;
    }
}

TEST(SelectorMatch, CapabilityBytesDemandOneCapabilityEach) {
    const HidIdentity none{1, 2, 3, 4, 0, 0, 0, false};
    const HidIdentity all{1, 2, 3, 4, 8, 8, 8, true};
    for (int byte = 0; byte < 4; ++byte) {
        DeviceSelector s{kMatchCapabilities, 0, 0, 0, 0, {0, 0, 0, 0}};
        s.trailing[byte] = 1;
        EXPECT_FALSE(SelectorMatches(s, none)) << byte;
        EXPECT_TRUE(SelectorMatches(s, all)) << byte;
        HidIdentity missing = all;
        if (byte == 0) missing.inputReportLength = 0;
        if (byte == 1) missing.outputReportLength = 0;
        if (byte == 2) missing.featureReportLength = 0;
        if (byte == 3) missing.writable = false;
        EXPECT_FALSE(SelectorMatches(s, missing)) << byte;
    }
    // Without the mask bit the trailing bytes are not looked at.
    DeviceSelector ignored{0, 0, 0, 0, 0, {1, 1, 1, 1}};
    EXPECT_TRUE(SelectorMatches(ignored, none));
}

} // namespace
} // namespace tw3::crelink
