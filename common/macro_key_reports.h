// The keyboard's macro-key reports, as its key collection delivers them through Crelink.dll, and
// the key codes the profile file gives the macro keys. Change one only together with the keyboard.
#pragma once

#include <cstdint>

namespace tw3 {

inline constexpr uint16_t kMacroKeyReportRelease = 0x0000; // every macro key released
inline constexpr uint16_t kMacroKeyReportBank = 0x1301;    // the bank key: A <-> B
inline constexpr uint16_t kMacroKeyReportFirst = 0x1302;   // M1; M2..M5 follow
inline constexpr uint16_t kMacroKeyReportLast = 0x1306;    // M5
inline constexpr int kMacroKeysPerBank = 5;
// Key codes of the macro keys in a profile: bank A is the report itself, bank B has 0x1000 more.
inline constexpr uint16_t kMacroKeyBankBOffset = 0x1000;

// The bank report the client writes to the keyboard's LED collection: {kBankReportId, byte 1}, where
// byte 1 is kBankReportRunning + bank (A 0, B 1) while the client runs and kBankReportEnded once it
// has shut down. Bit 0 of byte 1 is the bank.
inline constexpr uint8_t kBankReportId = 5;
inline constexpr uint8_t kBankReportRunning = 2;
inline constexpr uint8_t kBankReportEnded = 0;

constexpr bool IsMacroKeyReport(uint16_t report) noexcept {
    return report >= kMacroKeyReportFirst && report <= kMacroKeyReportLast;
}

} // namespace tw3
