#include "client/engine/driver_key_table.h"

#include <cstring>

#include "common/bytes.h"
#include "common/protocol.h"

namespace tw3::engine {

const std::array<KeyCode, kBindableKeyCount> kBindableKeys = {
    // A..Z
    0x01E, 0x030, 0x02E, 0x020, 0x012, 0x021, 0x022, 0x023, 0x017, 0x024, 0x025, 0x026, 0x032, 0x031, 0x018, 0x019,
    0x010, 0x013, 0x01F, 0x014, 0x016, 0x02F, 0x011, 0x02D, 0x015, 0x02C,
    // 1..0
    0x002, 0x003, 0x004, 0x005, 0x006, 0x007, 0x008, 0x009, 0x00A, 0x00B,
    // Enter Esc Backspace Tab Space - = [ ] \ ; ' ` , . /
    0x01C, 0x001, 0x00E, 0x00F, 0x039, 0x00C, 0x00D, 0x01A, 0x01B, 0x02B, 0x027, 0x028, 0x029, 0x033, 0x034, 0x035,
    // F1..F12
    0x03B, 0x03C, 0x03D, 0x03E, 0x03F, 0x040, 0x041, 0x042, 0x043, 0x044, 0x057, 0x058,
    // Print Screen, Pause, Insert, Delete, Home, End, Page Up, Page Down, arrows, Scroll, Caps, App
    0x137, 0x045, 0x152, 0x153, 0x147, 0x14F, 0x149, 0x151, 0x148, 0x150, 0x14B, 0x14D, 0x046, 0x03A, 0x15D,
    // Ctrl, right Ctrl, Shift, right Shift, Alt, right Alt, Win, right Win
    0x01D, 0x11D, 0x02A, 0x036, 0x038, 0x138, 0x15B, 0x15C,
    // Num 1..9, Num 0, Num Lock, Num Enter, Num ., Num /, Num *, Num -, Num +
    0x04F, 0x050, 0x051, 0x04B, 0x04C, 0x04D, 0x047, 0x048, 0x049, 0x052, 0x145, 0x11C, 0x053, 0x135, 0x037, 0x04A,
    0x04E};

uint16_t DriverMakeCode(KeyCode code) noexcept {
    if (code == kCodeNumLock) return 0x45;
    if (code == kCodePause) return 0x1D; // Pause arrives as E1 1D 45
    return code & 0xFF;
}

uint16_t DriverFlags(KeyCode code, bool release) noexcept {
    uint16_t flags = release ? kStrokeBreak : 0;
    if (code == kCodePause) flags |= kStrokeE1;
    if ((code & kCodeE0) && code != kCodeNumLock) flags |= kStrokeE0;
    return flags;
}

void CompileDriverKeyTable(DriverKeyTable& table, const ProfileBlock* block, const Handle* keyEvents) noexcept {
    for (int n = 0; n < kKeyEventCount; ++n) {
        const bool release = n >= kBindableKeyCount;
        const KeyCode code = kBindableKeys[n % kBindableKeyCount];
        DriverKeyEntry& e = table.entries[n];
        e.makeCode = DriverMakeCode(code);
        e.flags = DriverFlags(code, release);
        const uint16_t kind = block ? block->bindings[SlotOfCode(code)].kind : 0;
        switch (static_cast<BindingKind>(kind)) {
        case BindingKind::Default:
            e.notify = 0;
            e.disposition = kDispositionPass;
            break;
        case BindingKind::Blocked:
            e.notify = 0;
            e.disposition = kDispositionDrop;
            break;
        case BindingKind::RemapKey:
        case BindingKind::RunProgram:
        case BindingKind::PlayMacro:
        case BindingKind::StopMacro:
        case BindingKind::TypeText:
            e.notify = kNotifySignal;
            e.disposition = kDispositionDrop;
            e.eventHandle = SignExtendHandle(keyEvents ? keyEvents[n] : 0);
            break;
        default: break; // an unknown kind keeps what the last compile wrote
        }
    }
}

std::u16string KeyEventName(int entry) {
    std::u16string name = kEventNamePrefix;
    name += u"Main_";
    const int number = entry + 1;
    std::string digits = std::to_string(number);
    if (digits.size() < 2) digits.insert(0, "0");
    name.append(digits.begin(), digits.end());
    return name;
}

std::u16string AttachEventName() { return std::u16string(kEventNamePrefix) + u"_DevAtt2"; }

} // namespace tw3::engine
