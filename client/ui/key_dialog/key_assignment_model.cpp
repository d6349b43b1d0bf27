#include "client/ui/key_dialog/key_assignment_model.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <utility>

#include "client/profiles/macro_model.h"
#include "client/profiles/profile_list.h"
#include "client/profiles/profile_messages.h"
#include "client/profiles/profile_store.h"
#include "keycodes/key_tables.h"

namespace tw3 {

namespace {

bool IsHighSurrogate(char16_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }

// The path as a binding keeps it: at most 259 units, never ending in half a character.
std::u16string_view CutProgramPath(std::u16string_view path) noexcept {
    if (path.size() <= kProgramPathUnits) return path;
    size_t n = kProgramPathUnits;
    if (IsHighSurrogate(path[n - 1])) --n;
    return path.substr(0, n);
}

// The list position of a stored RemapKey target; -1 when the list does not hold it (a code of
// no listed row, or a payload wider than a key code), so no list is indexed by it.
int TargetPositionOf(uint32_t payload) noexcept {
    if (payload > 0xFFFF) return -1;
    const uint16_t position = ListPosition(static_cast<KeyCode>(payload));
    return position < kRebindTargetCount ? position : -1;
}

} // namespace

Companions CompanionsOf(int kind) noexcept {
    Companions c;
    switch (static_cast<BindingKind>(kind)) {
    case BindingKind::RemapKey: c.targetList = true; break;
    case BindingKind::RunProgram: c.programPath = c.browse = true; break;
    case BindingKind::PlayMacro: c.macroList = true; break;
    case BindingKind::TypeText: c.textBlock = true; break;
    default: break;
    }
    return c;
}

ui::ScreenPoint PlaceKeyDialog(const ui::ScreenRect& key, int width, int height, const ui::ScreenRect& work) noexcept {
    const ui::ScreenRect inWork{key.left - work.left, key.top - work.top, key.right - work.left, key.bottom - work.top};
    ui::ScreenPoint at = ui::PlaceBeside(inWork, width, height, work.right - work.left, work.bottom - work.top);
    at.x = std::max(std::min(at.x + work.left, work.right - width), work.left);
    at.y = std::max(std::min(at.y + work.top, work.bottom - height), work.top);
    return at;
}

void KeyAssignmentModel::Open(int index, int control, KeyButtonPort* button) {
    if (IsOpen()) return;
    ++openCount_;
    index_ = index;
    control_ = control;
    editingMacroKey_ =
        control >= kKeyDialogFirstMacroButton && control < kKeyDialogFirstMacroButton + kKeyDialogMacroButtons;
    kind_ = kNoKind;
    programPath_.clear();
    text_.clear();
    openedPayload_ = 0;

    targetNames_.clear();
    targetNames_.reserve(kRebindTargetCount);
    for (int p = 0; p < kRebindTargetCount; ++p) targetNames_.emplace_back(ListName(p));
    target_ = 0;

    uint16_t kind = 0;
    uint32_t payload = 0;
    std::u16string text;
    {
        std::lock_guard guard(ctx_.profile.Lock());
        macroNames_.clear();
        for (const MacroRecord& m : ctx_.profile.Macros()) macroNames_.push_back(MacroName(m));
        macro_ = macroNames_.empty() ? -1 : 0;
        const ProfileBlock* block = ctx_.profile.Block();
        if (block && index >= 0 && index < kBindingCount) {
            kind = block->bindings[index].kind;
            payload = block->bindings[index].payload;
            if (IsTextKind(kind) && ctx_.profile.Text(index).filled) text = ctx_.profile.Text(index).text;
        }
    }

    button_ = button;
    if (button_) button_->ShowEditing();
    SetKind(kind, false);
    switch (static_cast<BindingKind>(kind_)) {
    case BindingKind::RemapKey:
        target_ = TargetPositionOf(payload);
        openedPayload_ = payload;
        break;
    case BindingKind::RunProgram: programPath_ = std::move(text); break;
    case BindingKind::PlayMacro:
        if (!macroNames_.empty()) macro_ = findMacroIndex(ctx_.profile, static_cast<uint16_t>(payload & 0xFFFF));
        break;
    case BindingKind::TypeText: text_ = std::move(text); break;
    default: break;
    }
    dirty_ = false;
}

void KeyAssignmentModel::SetKind(int kind, bool byClick) {
    if (!IsOpen() || kind < 0 || kind >= kNoKind || kind == kind_) return;
    kind_ = kind;
    if (byClick) dirty_ = true;
}

void KeyAssignmentModel::SelectKind(int kind) { SetKind(kind, true); }

void KeyAssignmentModel::ChooseTarget(int position) {
    if (!IsOpen() || position < 0 || position >= static_cast<int>(targetNames_.size()) || position == target_) return;
    target_ = position;
    dirty_ = true;
}

void KeyAssignmentModel::ChooseMacro(int index) {
    if (!IsOpen() || index < 0 || index >= static_cast<int>(macroNames_.size()) || index == macro_) return;
    macro_ = index;
    dirty_ = true;
}

void KeyAssignmentModel::EditProgramPath(std::u16string text) {
    if (!IsOpen() || text == programPath_) return;
    programPath_ = std::move(text);
    dirty_ = true;
}

void KeyAssignmentModel::EditText(std::u16string text) {
    if (!IsOpen() || text == text_) return;
    text_ = std::move(text);
    dirty_ = true;
}

void KeyAssignmentModel::Browsed(std::u16string path) {
    if (!IsOpen() || path.empty()) return;
    programPath_ = std::move(path);
    dirty_ = true;
}

ApplyOutcome KeyAssignmentModel::Apply() {
    if (!IsOpen() || !dirty_ || kind_ >= kNoKind || index_ < 0 || index_ >= kBindingCount) return ApplyOutcome::Clean;
    if (activeProfileIndex(ctx_.settings) < 0) {
        ctx_.prompts.ShowMessage(msg::kCannotEditBuiltIn);
        return ApplyOutcome::BuiltInRefused;
    }
    const auto kind = static_cast<BindingKind>(kind_);
    uint32_t payload = 0;
    std::u16string_view text;
    bool stored = false;
    {
        std::lock_guard guard(ctx_.profile.Lock());
        switch (kind) {
        case BindingKind::RemapKey: payload = target_ >= 0 ? ListCode(target_) : openedPayload_; break;
        case BindingKind::RunProgram: text = CutProgramPath(programPath_); break;
        case BindingKind::PlayMacro: payload = macroIdAt(ctx_.profile, macro_); break;
        case BindingKind::TypeText: text = text_; break;
        default: break;
        }
        try {
            stored = setBinding(ctx_.profile, index_, kind, payload, text);
        } catch (const std::bad_alloc&) {
            // No memory for the text: the binding is kept without it (an empty text), never
            // left pointing at another binding's text.
            try {
                stored = setBinding(ctx_.profile, index_, kind, payload, std::u16string_view());
            } catch (const std::bad_alloc&) {
                stored = false;
            }
        }
    }
    if (!stored) {
        ctx_.prompts.ShowMessage(msg::kTextTooLong);
        return ApplyOutcome::TextTooLong;
    }
    if (button_) button_->SetAssigned(kind != BindingKind::Default);
    dirty_ = false;
    ctx_.window.SetDirty(true);
    return ApplyOutcome::Stored;
}

bool KeyAssignmentModel::Ok() {
    if (Apply() == ApplyOutcome::TextTooLong && IsOpen()) return false;
    Close();
    return true;
}

void KeyAssignmentModel::Close() noexcept {
    if (!IsOpen()) return;
    dirty_ = false;
    --openCount_;
    editingMacroKey_ = false;
    KeyButtonPort* button = std::exchange(button_, nullptr);
    if (button) button->ShowUsual();
}

} // namespace tw3
