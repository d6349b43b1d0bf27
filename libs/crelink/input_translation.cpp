#include "libs/crelink/input_translation.h"

#include <algorithm>
#include <array>

#include "common/records.h"

namespace tw3::crelink {
namespace {

constexpr KeyInfo Plain(uint16_t scan, uint8_t vk) { return {scan, false, vk, 0}; }
constexpr KeyInfo E0(uint16_t scan, uint8_t vk) { return {scan, true, vk, 0}; }
constexpr KeyInfo Pad(uint16_t scan, uint8_t vk, uint8_t navigation) { return {scan, false, vk, navigation}; }

// Keyboard page, the way the keyboard class driver maps it onto set 1 for a US layout.
constexpr std::array<KeyInfo, 256> MakeKeyboardTable() {
    std::array<KeyInfo, 256> t{};
    constexpr uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                     0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    for (int i = 0; i < 26; ++i) t[0x04 + i] = Plain(letters[i], static_cast<uint8_t>('A' + i));
    for (int i = 0; i < 9; ++i) t[0x1E + i] = Plain(static_cast<uint16_t>(0x02 + i), static_cast<uint8_t>('1' + i));
    t[0x27] = Plain(0x0B, '0');
    t[0x28] = Plain(0x1C, 0x0D); // Enter
    t[0x29] = Plain(0x01, 0x1B); // Esc
    t[0x2A] = Plain(0x0E, 0x08); // BackSpace
    t[0x2B] = Plain(0x0F, 0x09); // Tab
    t[0x2C] = Plain(0x39, 0x20); // Space
    t[0x2D] = Plain(0x0C, 0xBD); // -
    t[0x2E] = Plain(0x0D, 0xBB); // =
    t[0x2F] = Plain(0x1A, 0xDB); // [
    t[0x30] = Plain(0x1B, 0xDD); // ]
    t[0x31] = Plain(0x2B, 0xDC); // backslash
    t[0x32] = Plain(0x2B, 0xDC); // the non-US key in the backslash's place
    t[0x33] = Plain(0x27, 0xBA); // ;
    t[0x34] = Plain(0x28, 0xDE); // '
    t[0x35] = Plain(0x29, 0xC0); // `
    t[0x36] = Plain(0x33, 0xBC); // ,
    t[0x37] = Plain(0x34, 0xBE); // .
    t[0x38] = Plain(0x35, 0xBF); // /
    t[0x39] = Plain(0x3A, 0x14); // Caps Lock
    for (int i = 0; i < 10; ++i) t[0x3A + i] = Plain(static_cast<uint16_t>(0x3B + i), static_cast<uint8_t>(0x70 + i));
    t[0x44] = Plain(0x57, 0x7A); // F11
    t[0x45] = Plain(0x58, 0x7B); // F12
    t[0x46] = E0(0x37, 0x2C);    // Print Screen
    t[0x47] = Plain(0x46, 0x91); // Scroll Lock
    t[0x48] = Plain(0x45, 0x13); // Pause (E1 1D 45 on the wire; the virtual key says which)
    t[0x49] = E0(0x52, 0x2D);    // Insert
    t[0x4A] = E0(0x47, 0x24);    // Home
    t[0x4B] = E0(0x49, 0x21);    // Page Up
    t[0x4C] = E0(0x53, 0x2E);    // Delete
    t[0x4D] = E0(0x4F, 0x23);    // End
    t[0x4E] = E0(0x51, 0x22);    // Page Down
    t[0x4F] = E0(0x4D, 0x27);    // Right
    t[0x50] = E0(0x4B, 0x25);    // Left
    t[0x51] = E0(0x50, 0x28);    // Down
    t[0x52] = E0(0x48, 0x26);    // Up
    t[0x53] = E0(0x45, 0x90);    // Num Lock: scan 45 with the extended flag, unlike Pause
    t[0x54] = E0(0x35, 0x6F);    // Num /
    t[0x55] = Plain(0x37, 0x6A); // Num *
    t[0x56] = Plain(0x4A, 0x6D); // Num -
    t[0x57] = Plain(0x4E, 0x6B); // Num +
    t[0x58] = E0(0x1C, 0x0D);    // Num Enter
    t[0x59] = Pad(0x4F, 0x61, 0x23);
    t[0x5A] = Pad(0x50, 0x62, 0x28);
    t[0x5B] = Pad(0x51, 0x63, 0x22);
    t[0x5C] = Pad(0x4B, 0x64, 0x25);
    t[0x5D] = Pad(0x4C, 0x65, 0x0C);
    t[0x5E] = Pad(0x4D, 0x66, 0x27);
    t[0x5F] = Pad(0x47, 0x67, 0x24);
    t[0x60] = Pad(0x48, 0x68, 0x26);
    t[0x61] = Pad(0x49, 0x69, 0x21);
    t[0x62] = Pad(0x52, 0x60, 0x2D);
    t[0x63] = Pad(0x53, 0x6E, 0x2E);
    t[0x64] = Plain(0x56, 0xE2); // K45, the key left of Z on ISO boards
    t[0x65] = E0(0x5D, 0x5D);    // App
    t[0x67] = Plain(0x59, 0);    // Num =
    t[0x68] = Plain(0x64, 0x7C); // F13
    constexpr uint8_t f14to24[11] = {0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x76};
    for (int i = 0; i < 11; ++i) t[0x69 + i] = Plain(f14to24[i], static_cast<uint8_t>(0x7D + i));
    t[0x85] = Plain(0x7E, 0);    // K107, the keypad comma
    t[0x87] = Plain(0x73, 0);    // K56
    t[0x88] = Plain(0x70, 0);    // ROMA
    t[0x89] = Plain(0x7D, 0);    // K14
    t[0x8A] = Plain(0x79, 0x1C); // CHG
    t[0x8B] = Plain(0x7B, 0x1D); // N-CHG
    t[0x90] = Plain(0x72, 0);    // KR
    t[0x91] = Plain(0x71, 0);    // KL
    // Modifiers: the generic virtual key; the scan code and the extended flag tell left from right.
    t[0xE0] = Plain(0x1D, 0x11);
    t[0xE1] = Plain(0x2A, 0x10);
    t[0xE2] = Plain(0x38, 0x12);
    t[0xE3] = E0(0x5B, 0x5B);
    t[0xE4] = E0(0x1D, 0x11);
    t[0xE5] = Plain(0x36, 0x10);
    t[0xE6] = E0(0x38, 0x12);
    t[0xE7] = E0(0x5C, 0x5C);
    return t;
}

constexpr std::array<KeyInfo, 256> kKeyboard = MakeKeyboardTable();

struct ConsumerKey {
    uint16_t usage;
    KeyInfo key;
};
// The consumer keys the system has virtual keys for, with the scan codes the keyboard class gives them.
constexpr ConsumerKey kConsumer[] = {
    {0x00B5, E0(0x19, 0xB0)}, // Next Track
    {0x00B6, E0(0x10, 0xB1)}, // Previous Track
    {0x00B7, E0(0x24, 0xB2)}, // Stop Play
    {0x00CD, E0(0x22, 0xB3)}, // Play/Pause
    {0x00E2, E0(0x20, 0xAD)}, // Mute
    {0x00E9, E0(0x30, 0xAF)}, // Volume +
    {0x00EA, E0(0x2E, 0xAE)}, // Volume -
    {0x0183, E0(0x6D, 0xB5)}, // Media Player
    {0x018A, E0(0x6C, 0xB4)}, // Mail
    {0x0192, E0(0x21, 0xB7)}, // Calculator
    {0x0194, E0(0x6B, 0xB6)}, // My Computer
    {0x0221, E0(0x65, 0xAA)}, // WWW Search
    {0x0223, E0(0x32, 0xAC)}, // WWW Home
    {0x0224, E0(0x6A, 0xA6)}, // WWW Back
    {0x0225, E0(0x69, 0xA7)}, // WWW Forward
    {0x0226, E0(0x68, 0xA9)}, // WWW Stop
    {0x0227, E0(0x67, 0xA8)}, // WWW Refresh
    {0x022A, E0(0x66, 0xAB)}, // WWW Favorites
};

constexpr uint8_t kErrorRollOver = 0x01; // the keyboard lost track: the report says nothing

// Report 2's X and Y run 0..32767; the system spreads them over 0..65535.
int32_t ScaleAxis(uint16_t v) {
    const int32_t scaled = static_cast<int32_t>((static_cast<int64_t>(v) * 65535 + 16383) / 32767);
    return std::min<int32_t>(scaled, 65535);
}

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

} // namespace

const KeyInfo* KeyboardUsageKey(uint8_t usage) noexcept {
    const KeyInfo& k = kKeyboard[usage];
    return k.scan ? &k : nullptr;
}

const KeyInfo* ConsumerUsageKey(uint16_t usage) noexcept {
    for (const ConsumerKey& c : kConsumer)
        if (c.usage == usage) return &c.key;
    return nullptr;
}

InputEvent InputEvent::KeyEvent(const KeyInfo& key, bool release, bool numLockOn) {
    const uint8_t vk = key.vkNumLockOff && !numLockOn ? key.vkNumLockOff : key.vk;
    return {.kind = EventKind::Key, .release = release, .vk = vk, .scan = key.scan, .extended = key.extended};
}

InputEvent InputEvent::MoveEvent(int32_t x, int32_t y) { return {.kind = EventKind::Move, .x = x, .y = y}; }

InputEvent InputEvent::RelativeMoveEvent(int32_t dx, int32_t dy) {
    return {.kind = EventKind::RelativeMove, .x = dx, .y = dy};
}

InputEvent InputEvent::SystemEvent(SystemRequest request) { return {.kind = EventKind::System, .system = request}; }

InputEvent InputEvent::ButtonEvent(MouseButton button, bool release) {
    return {.kind = EventKind::Button, .release = release, .button = button};
}

InputEvent InputEvent::WheelEvent(int32_t amount) { return {.kind = EventKind::Wheel, .wheel = amount}; }

std::vector<InputEvent> ReportTranslator::Translate(const uint8_t* report, size_t length, bool numLockOn) {
    std::vector<InputEvent> out;
    if (!report || length == 0) return out;
    // A short report reads as if its missing bytes were zero, as the minidriver pads its own.
    uint8_t r[30] = {};
    std::copy_n(report, std::min(length, sizeof r), r);
    switch (r[0]) {
    case kInjectKeyboard: Keyboard(r + 1, kInjectKeyboardSlots, numLockOn, out); break;
    case kInjectConsumer: Consumer(Le16(r + 1), numLockOn, out); break;
    case kInjectMouse: Mouse(r + 1, true, out); break;
    case kInjectRelativeMouse: Mouse(r + 1, false, out); break;
    case kInjectSystemControl: System(r[1], out); break;
    default: break; // the vendor reports are no input
    }
    return out;
}

void ReportTranslator::Keyboard(const uint8_t* usages, size_t count, bool numLockOn, std::vector<InputEvent>& out) {
    std::vector<uint8_t> now;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t u = usages[i];
        if (u == kErrorRollOver) return;
        if (!KeyboardUsageKey(u) || std::find(now.begin(), now.end(), u) != now.end()) continue;
        now.push_back(u);
    }
    // Releases first, last pressed first, so a key that moved on (Shift let go) never
    // combines with what is pressed in the same report.
    for (auto it = held_.rbegin(); it != held_.rend(); ++it)
        if (std::find(now.begin(), now.end(), *it) == now.end())
            out.push_back(InputEvent::KeyEvent(*KeyboardUsageKey(*it), true, numLockOn));
    for (uint8_t u : now)
        if (std::find(held_.begin(), held_.end(), u) == held_.end())
            out.push_back(InputEvent::KeyEvent(*KeyboardUsageKey(u), false, numLockOn));
    // Keep the order keys went down in, with the new ones behind.
    std::vector<uint8_t> next;
    for (uint8_t u : held_)
        if (std::find(now.begin(), now.end(), u) != now.end()) next.push_back(u);
    for (uint8_t u : now)
        if (std::find(next.begin(), next.end(), u) == next.end()) next.push_back(u);
    held_ = std::move(next);
}

void ReportTranslator::Consumer(uint16_t usage, bool numLockOn, std::vector<InputEvent>& out) {
    if (!ConsumerUsageKey(usage)) usage = 0;
    if (usage == consumer_) return;
    if (consumer_) out.push_back(InputEvent::KeyEvent(*ConsumerUsageKey(consumer_), true, numLockOn));
    if (usage) out.push_back(InputEvent::KeyEvent(*ConsumerUsageKey(usage), false, numLockOn));
    consumer_ = usage;
}

void ReportTranslator::Mouse(const uint8_t* r, bool absolute, std::vector<InputEvent>& out) {
    const uint8_t buttons = r[0] & 0x1F;
    const auto wheel = static_cast<int16_t>(Le16(r + 1));
    const uint16_t x = Le16(r + 3), y = Le16(r + 5);
    if (absolute) {
        // Button and wheel reports carry no position; a move never has both at 0.
        if (x || y) out.push_back(InputEvent::MoveEvent(ScaleAxis(x), ScaleAxis(y)));
    } else if (x || y) {
        out.push_back(InputEvent::RelativeMoveEvent(static_cast<int16_t>(x), static_cast<int16_t>(y)));
    }
    uint8_t& held = absolute ? buttons_ : relativeButtons_;
    for (int bit = 0; bit < 5; ++bit) {
        const uint8_t mask = static_cast<uint8_t>(1u << bit);
        if ((buttons ^ held) & mask)
            out.push_back(InputEvent::ButtonEvent(static_cast<MouseButton>(bit), (buttons & mask) == 0));
    }
    held = buttons;
    if (wheel) out.push_back(InputEvent::WheelEvent(wheel * 120));
}

void ReportTranslator::System(uint8_t bits, std::vector<InputEvent>& out) {
    bits &= 0x07;
    // The usages are relative: a request is the step from 0 to 1, holding it asks nothing more.
    for (int bit = 0; bit < 3; ++bit)
        if ((bits & ~system_) & (1u << bit)) out.push_back(InputEvent::SystemEvent(static_cast<SystemRequest>(bit)));
    system_ = bits;
}

std::vector<InputEvent> ReportTranslator::ReleaseAll(bool numLockOn) {
    std::vector<InputEvent> out;
    const uint8_t none[kInjectKeyboardSlots] = {};
    Keyboard(none, kInjectKeyboardSlots, numLockOn, out);
    Consumer(0, numLockOn, out);
    const uint8_t up[7] = {};
    Mouse(up, true, out);
    Mouse(up, false, out);
    system_ = 0;
    return out;
}

} // namespace tw3::crelink
