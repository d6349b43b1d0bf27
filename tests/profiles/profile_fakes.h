// Recording fakes of the ports the profile core calls, and small builders of profile bytes.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "client/profiles/editing_profile.h"
#include "client/profiles/memory_stores.h"
#include "client/profiles/profile_list.h"
#include "client/profiles/profile_store.h"
#include "common/bytes.h"

namespace tw3::test {

struct FakeEngine final : EnginePort {
    void ApplyRuntimeProfile(const EditingProfile& profile, const std::vector<uint8_t>* textPool) override {
        ++applied;
        // The runtime copy is taken from what the profile holds at that moment.
        lastBindings.assign(profile.Block()->bindings, profile.Block()->bindings + kBindingCount);
        lastMacroCount = profile.MacroCount();
        lastPool = textPool ? *textPool : std::vector<uint8_t>{0xEE};
    }
    bool IsPlaying() override { return playing; }
    void StopMacros() override {
        ++stops;
        playing = false;
    }
    bool playing = false;
    int applied = 0, stops = 0;
    std::vector<KeyBinding> lastBindings;
    int lastMacroCount = -1;
    std::vector<uint8_t> lastPool; // {0xEE}: handed no pool
};

struct FakeWindow final : WindowPort {
    void RefreshKeyMarks() override { ++refreshes; }
    // Keeps the whole sequence of values, so a test can tell a flag that was set and cleared from
    // one that was not touched.
    void SetDirty(bool d) override { dirty.push_back(d); }
    void ClearKeyMark(int index) override { cleared.push_back(index); }
    void SetProfileMenu(const ProfileMenu& m, bool) override {
        menu = m;
        ++menus;
    }
    int refreshes = 0, menus = 0;
    std::vector<bool> dirty;
    std::vector<int> cleared;
    ProfileMenu menu;
};

// Texts are copied, because a string_view need not outlive the call. Questions are answered No
// unless a test sets answer.
struct FakePrompts final : PromptPort {
    void ShowMessage(std::u16string_view text) override { messages.emplace_back(text); }
    bool AskYesNo(std::u16string_view text) override {
        questions.emplace_back(text);
        return answer;
    }
    bool answer = false;
    std::vector<std::u16string> messages, questions;
};

struct FakeDialogs final : DialogsPort {
    bool IsEditDialogOpen() override { return editOpen; }
    bool IsManagerOpen() override { return managerOpen; }
    bool IsManagerDirty() override { return managerDirty; }
    // Refilling drops the manager's dirty state, as checking a row and marking it clean do.
    void RefillManager() override {
        ++refills;
        managerDirty = false;
    }
    void CheckManagerRow(int row) override {
        checkedRow = row;
        managerDirty = false;
    }
    void MarkManagerClean() override { managerDirty = false; }
    bool editOpen = false, managerOpen = false, managerDirty = false;
    int refills = 0, checkedRow = -99;
};

// A profile context over the fakes, with one profile "C:\p\a.tw3" at list position 0.
struct Rig {
    // path is declared last but already has its value here, because default member initialisers
    // run before the constructor's body.
    Rig() {
        settings.values[u"PROFILE00"] = u"1";
        settings.values[u"PROFILE01"] = path;
        settings.values[u"ACTIVE"] = u"0";
    }
    // The context works on the rig's own members, so a save through it shows up in files. The rig
    // must outlive it.
    ProfileContext Context() { return ProfileContext{profile, files, settings, engine, window, prompts}; }
    EditingProfile profile;
    MemoryFileSystem files;
    MemorySettingsStore settings;
    FakeEngine engine;
    FakeWindow window;
    FakePrompts prompts;
    Path path = u"C:\\p\\a.tw3";
};

// The key table header of every profile the suite writes, byte for byte.
inline constexpr uint8_t kDefaultKeyTableBytes[32] = {
    0x4B, 0x48, 0x20, 0x00, 0x20, 0x40, 0x00, 0x00, 0x04, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, // KH 32 16416 4 512
    0xD9, 0x04, 0x19, 0x28, 0x4F, 0x1C, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // the four ids
};

// Gives the block alone, 16448 bytes without macros or texts; replaced ends up in byte 30.
inline std::vector<uint8_t> DefaultFileBytes(uint8_t replaced = 0) {
    auto block = MakeDefaultBlock(replaced);
    std::vector<uint8_t> bytes(sizeof(ProfileBlock));
    std::memcpy(bytes.data(), block.get(), bytes.size());
    return bytes;
}

// Byte 31 takes the low 8 bits of the sum of bytes 0 to 30. The default header with byte 30 at 0
// sums to 343, so 87 is stored. Call this after the last header change; the key table and the
// bindings lie outside the sum.
inline void FixChecksum(std::vector<uint8_t>& bytes) {
    unsigned sum = 0;
    for (int i = 0; i < 31; ++i) sum += bytes[i];
    bytes[31] = static_cast<uint8_t>(sum);
}

// Index 3 puts the kind at byte 88 and the payload at byte 92; the key code between them, at 90,
// is left alone. The index must be 0 to 2047, as it is not checked here.
inline void PutBinding(std::vector<uint8_t>& bytes, int index, uint16_t kind, uint32_t payload) {
    uint8_t* b = bytes.data() + 64 + 8 * index;
    WriteLe16(b, kind);
    WriteLe32(b + 4, payload);
}

} // namespace tw3::test
