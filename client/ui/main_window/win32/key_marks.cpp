#include "client/ui/main_window/win32/key_marks.h"

#include <optional>
#include <string>

#include "client/engine/driver_key_table.h"
#include "client/profiles/macro_model.h"
#include "client/ui/main_window/binding_tips.h"
#include "client/ui/main_window/main_controls.h"
#include "client/ui/main_window/main_keys.h"
#include "common/utf16.h"

namespace tw3::ui {

namespace {
bool Marked(const ProfileBlock& block, int slot) {
    return block.bindings[slot].kind != static_cast<uint16_t>(BindingKind::Default);
}
} // namespace

void KeyMarks::RefreshAll(bool bankB) {
    const ProfileBlock* block = editing_.Block();
    if (!block) return;
    for (int i = 0; i < kMainKeyCount; ++i)
        if (win32::SkinButton* b = skin_.Button(kKeyControls[static_cast<size_t>(i)])) {
            const int slot = SlotOfKeyCode(engine::kBindableKeys[static_cast<size_t>(i)]);
            b->SetMarked(Marked(*block, slot), true);
            ShowTip(*b, slot);
        }
    RefreshMacroKeys(bankB);
    if (skin_.Button(kFlipIndicator)) skin_.ApplyFlipView();
}

void KeyMarks::RefreshMacroKeys(bool bankB) {
    const ProfileBlock* block = editing_.Block();
    if (!block) return;
    for (int i = 0; i < kMacroButtonCount; ++i)
        if (win32::SkinButton* b = skin_.Button(kMacroButtonFirst + i)) {
            const int slot = MacroButtonSlot(i, bankB);
            b->SetMarked(Marked(*block, slot), true);
            ShowTip(*b, slot);
        }
}

void KeyMarks::ShowTip(win32::SkinButton& button, int slot) {
    const ProfileBlock* block = editing_.Block();
    if (!block) return;
    const KeyBinding& binding = block->bindings[slot];
    const TextEntry& text = editing_.Text(slot);
    const MacroNameOf macroName = [this](uint16_t id) -> std::optional<std::u16string> {
        for (const MacroRecord& m : editing_.Macros())
            if (m.macroId == id) return MacroName(m);
        return std::nullopt;
    };
    const std::u16string tip =
        BindingTip(binding.kind, binding.payload, text.filled ? std::u16string_view(text.text) : u"", macroName);
    button.SetTooltip(ToWString(tip), !tip.empty());
}

void KeyMarks::Clear(int slot, bool bankB) {
    const auto unmark = [&](int id) {
        if (BindingSlotOfControl(id, bankB) != slot) return;
        if (win32::SkinButton* b = skin_.Button(id)) b->SetMarked(false, IsWindowEnabled(b->Handle()));
    };
    for (int id = kMacroButtonFirst; id < kMacroButtonFirst + kMacroButtonCount; ++id) unmark(id);
    for (uint16_t id : kKeyControls) unmark(id);
}

} // namespace tw3::ui
