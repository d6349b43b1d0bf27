// Drives the injection core with arbitrary sequences of export calls and arguments, as a hostile
// or careless caller would, against the fake OS and the recording Crelink. Sanitizers catch any
// read past a count or a buffer; the checks below catch broken reports and a held list overflow.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/protocol.h"
#include "injection/injector.h"
#include "tests/injection/fakes.h"

namespace {

// Once the input runs out, Byte gives zeros instead of failing, so a word or step cut short by the
// end still gets full arguments and only the loop's Done test stops the run.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool Done() const { return at >= size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    // Assembles the low byte first, so the bytes 01 02 00 00 give 0x0201, or 513.
    uint32_t Word() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
        return v;
    }
};

// Calls abort directly, so the checks also hold in builds where assert compiles to nothing.
void Check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tw3;
    // The record is one object for the whole process. Without the Reset, writes from an earlier
    // input would count against this one's limit and be checked again at the end.
    test::CrelinkRecord& crelink = test::CrelinkRecord::Get();
    crelink.Reset();
    test::FakeOs os;
    Injector core(os);
    Reader in{data, size};
    // The remainder keeps the sign, so both screen sizes range from -4999 to 4999, with zero and
    // negative sizes among them.
    os.screenWidth = static_cast<int32_t>(in.Word()) % 5000;
    os.screenHeight = static_cast<int32_t>(in.Word()) % 5000;
    os.virtualLeft = static_cast<int32_t>(in.Word());
    os.virtualWidth = static_cast<int32_t>(in.Word());
    core.Init(kInjectionAccessConstant);

    // Texts and arrays always end in a terminator, as the API asks of callers that pass count 0;
    // nonzero counts never exceed what is there.
    uint8_t text[257] = {};
    // The fill loop below stops at index 255, so element 256 of both arrays stays zero in every
    // step.
    uint16_t codes[257] = {};
    for (int step = 0; step < 64 && !in.Done(); ++step) {
        const uint8_t op = in.Byte();
        const uint32_t a = in.Word(), b = in.Word();
        for (int i = 0; i < 256; ++i) {
            // The product is taken before the shift and wraps as unsigned: with a = 3 and i = 1 it
            // is 6 >> 1 = 3. Zeros can also turn up early, and a = 0 makes the whole text empty.
            text[i] = static_cast<uint8_t>(a * (i + 1) >> (i & 7));
            codes[i] = static_cast<uint16_t>(b * (i + 3) >> (i & 7));
        }
        const uint32_t count = a & 0x1FF;
        const KeyStroke stroke{static_cast<uint16_t>(a), static_cast<uint16_t>(b)};
        // The products are formed as unsigned and converted afterwards, so large values wrap
        // instead of overflowing a signed type.
        const MouseEvent event{0,
                               static_cast<uint16_t>(a),
                               static_cast<uint16_t>(a >> 16),
                               static_cast<int16_t>(b),
                               static_cast<int32_t>(a * 7),
                               static_cast<int32_t>(b * 13)};
        const MouseAction action{static_cast<uint16_t>(a & 7),      0,
                                 static_cast<uint16_t>(b & 0x8007), static_cast<uint16_t>((a >> 8) & 3),
                                 static_cast<int32_t>(b),           static_cast<int32_t>(a)};
        char16_t name[80];
        // Capacity is 0 to 69 while the array holds 80, so at least 11 marks lie beyond what the
        // call is told it may use.
        const uint32_t capacity = b % 70;
        for (auto& c : name) c = u'#';
        switch (op % 24) {
        case 0: core.SetKbMakeType(static_cast<int32_t>(a % 5)); break;
        case 1: core.SetMuMakeType(static_cast<int32_t>(a % 5)); break;
        case 2: core.BackInMuSetDitherFactor(a); break;
        case 3: core.VKSendAkeysSingle_KB(0, a, b & 1); break;
        case 4: core.VKSendAkeysAsync_KB(0, text, count & 0xFF); break;
        case 5: core.VKSendAkeysSync_KB(0, text, count); break;
        case 6: core.VKSendAkeysSeq_KB(0, text, count & 0xFF); break;
        case 7: core.VKSendWinMakeCodeSingle_KB(0, a, b & 1); break;
        case 8: core.VKSendWinMakeCodeAsync_KB(0, codes, count & 0xFF); break;
        case 9: core.VKSendWinMakeCodeSync_KB(0, codes, count); break;
        case 10: core.VKSendMsVirtualKeySingle_KB(0, a, b & 1); break;
        case 11: core.VKSendMsVirtualKeyAsync_KB(0, text, count & 0xFF); break;
        case 12: core.VKSendMsVirtualKeySync_KB(0, text, count); break;
        case 13: core.VKSendKeyEx_KB(0, &stroke); break;
        case 14:
            core.AppKbWinMakeCodeAndStatus22String(a, b, name, capacity);
            // Any mark changed at or after the capacity means the call wrote too far. With
            // capacity 0 the whole array must come back untouched.
            for (size_t i = capacity; i < 80; ++i) Check(name[i] == u'#');
            break;
        case 15:
            core.AppKbVkSendKeyAndStatus2String(&stroke, b, name, capacity);
            for (size_t i = capacity; i < 80; ++i) Check(name[i] == u'#');
            break;
        case 16: core.KeyPress(a, static_cast<int32_t>(b % 4)); break;
        case 17: core.VKSendKeyEx_MU(0, &event); break;
        case 18: core.VKSendKeyAction_MU(0, &action); break;
        case 19: core.MoveTo(static_cast<int32_t>(a), static_cast<int32_t>(b)); break;
        case 20: core.MoveR(static_cast<int32_t>(a), static_cast<int32_t>(b)); break;
        case 21: core.MouseWheel(static_cast<int32_t>(a)); break;
        // Changes only the fake's cursor, so later steps run with the pointer somewhere the core
        // did not put it.
        case 22: os.cursor = {static_cast<int32_t>(a), static_cast<int32_t>(b)}; break;
        // Only remainder 23 lands here. An odd b ends the core; otherwise it is initialised again,
        // with the expected constant if a is odd and with the even value a itself if not. Both can
        // come at any point and repeatedly, so the other calls also run after End or after an Init
        // with an arbitrary value.
        default: (b & 1) ? core.End() : core.Init(a & 1 ? kInjectionAccessConstant : a); break;
        }
        // Checked after every step, so the run aborts at the call that broke the list and not some
        // steps later. Entries below the count must be nonzero, meaning that the list has no gaps.
        Check(core.HeldKeyCount() <= kInjectKeyboardSlots);
        for (size_t i = 0; i < core.HeldKeyCount(); ++i) Check(core.HeldKeys()[i] != 0);
        Check(core.DitherFactor() <= kMaxDitherFactor);
        // Each input is bounded: an action writes at most 32 reports, a text at most 255 keys.
        Check(crelink.writes.size() <= 64u * 1100u);
    }
    // Nothing clears the record during the run, so this covers the reports of all steps, including
    // those from before an End or a second Init.
    for (const auto& w : crelink.writes) {
        Check(w.length == 30 && w.data.size() == 30);
        Check(w.data[0] == kInjectReportId);
        Check(w.data[1] == kInjectKeyboard || w.data[1] == kInjectConsumer || w.data[1] == kInjectMouse);
    }
    return 0;
}
