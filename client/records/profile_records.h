// The records of a profile as they stand in a ".tw3" file and in memory: bindings, the two
// headers, the profile block, macros and their steps. Packed, little-endian, sizes asserted.
#pragma once

#include <cstdint>

#include "common/bytes.h"
#include "common/macro_key_reports.h"
#include "common/records.h"

namespace tw3 {

enum class BindingKind : uint16_t {
    Default = 0,
    Blocked = 1,
    RemapKey = 2,
    RunProgram = 3,
    PlayMacro = 4,
    StopMacro = 5,
    TypeText = 6,
};

inline constexpr int kBindingCount = 2048;
inline constexpr int kBindingsPerLayer = 512;
inline constexpr int kLayerCount = 4;
inline constexpr int kKeyboardSlots = 256;
inline constexpr int kMacroKeySlotFirst = 256; // A1..A5 then B1..B5
inline constexpr int kMacroKeySlotCount = 10;
inline constexpr int kMacroCountMax = 100;
inline constexpr int kMacroStepsMax = 576;
inline constexpr int kMacroNameUnits = 252;
inline constexpr uint32_t kMacroDelayMax = 3600000;

// The constant keyCode of a macro-key slot: the key's report for bank A (0x1302..0x1306), with
// the bank B offset for bank B (0x2302..0x2306).
inline constexpr uint16_t MacroKeySlotCode(int slot) noexcept {
    const int i = slot - kMacroKeySlotFirst;
    const int bankOffset = i < kMacroKeysPerBank ? 0 : kMacroKeyBankBOffset;
    return static_cast<uint16_t>(kMacroKeyReportFirst + bankOffset + i % kMacroKeysPerBank);
}

#pragma pack(push, 1)

struct KeyBinding {
    uint16_t kind; // a BindingKind value; files may hold others
    uint16_t keyCode;
    uint32_t payload;
};

struct ProfileHeader {
    uint8_t magic[2];      // "TW"
    uint16_t headerSize;   // 32
    uint16_t three;        // 3
    uint16_t version;      // 1
    uint32_t totalSize;    // 16448 + 5120 x macroCount + textBytes
    uint16_t bindingCount; // 2048
    uint16_t macroCount;
    uint32_t textBytes;
    uint8_t reserved[10];
    uint8_t replaced; // 1 when written to replace a missing or damaged file
    uint8_t checksum; // sum of bytes 0..30 modulo 256
};

struct KeyTableHeader {
    uint16_t tag;        // 0x484B "KH"
    uint16_t headerSize; // 32
    uint32_t tableSize;  // 16416
    uint16_t layers;     // 4
    uint16_t perLayer;   // 512
    uint8_t reserved[4];
    uint16_t ids[4];   // 0x04D9, 0x2819, 0x1C4F, 0x000E
    uint16_t zeros[4]; // 0
};

struct ProfileBlock {
    ProfileHeader header;
    KeyTableHeader keyTable;
    KeyBinding bindings[kBindingCount];
};

struct MacroEvent {
    uint32_t delayMs;
    uint16_t keyCode;
    uint16_t action; // 0 press, 1 release
};

struct MacroRecord {
    char16_t name[kMacroNameUnits];
    uint16_t isNew;
    uint16_t playMode;
    uint16_t macroId; // 1..100
    uint16_t eventCount;
    MacroEvent steps[kMacroStepsMax];
};

#pragma pack(pop)

static_assert(sizeof(KeyBinding) == 8);
static_assert(sizeof(ProfileHeader) == 32);
static_assert(__builtin_offsetof(ProfileHeader, replaced) == 30);
static_assert(sizeof(KeyTableHeader) == 32);
static_assert(__builtin_offsetof(KeyTableHeader, ids) == 16);
static_assert(sizeof(ProfileBlock) == 16448);
static_assert(__builtin_offsetof(ProfileBlock, bindings) == 64);
static_assert(sizeof(MacroEvent) == 8);
static_assert(sizeof(MacroRecord) == 5120);
static_assert(__builtin_offsetof(MacroRecord, isNew) == 504);
static_assert(__builtin_offsetof(MacroRecord, steps) == 512);

inline constexpr uint32_t kProfileBlockBytes = sizeof(ProfileBlock);
inline constexpr uint32_t kMacroRecordBytes = sizeof(MacroRecord);

// The 8-bit sum of header bytes 0..30.
inline uint8_t HeaderChecksum(const ProfileHeader& header) noexcept {
    uint8_t bytes[sizeof(ProfileHeader)];
    RecordToBytes(header, bytes);
    unsigned sum = 0;
    for (int i = 0; i < 31; ++i) sum += bytes[i];
    return static_cast<uint8_t>(sum);
}

// Stores the fixed fields, the counts, the total and the replaced flag, then the checksum; what a
// file save and the engine's runtime copy both do. Reserved bytes stay as they are.
inline void FinishHeader(ProfileHeader& header, uint16_t macroCount, uint32_t textBytes, uint8_t replaced) noexcept {
    header.magic[0] = 'T';
    header.magic[1] = 'W';
    header.headerSize = 32;
    header.three = 3;
    header.version = 1;
    header.totalSize = kProfileBlockBytes + kMacroRecordBytes * macroCount + textBytes;
    header.bindingCount = kBindingCount;
    header.macroCount = macroCount;
    header.textBytes = textBytes;
    header.replaced = replaced;
    header.checksum = HeaderChecksum(header);
}

} // namespace tw3
