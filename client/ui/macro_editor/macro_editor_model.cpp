#include "client/ui/macro_editor/macro_editor_model.h"

#include <algorithm>
#include <mutex>

#include "client/profiles/profile_list.h"
#include "keycodes/key_tables.h"

namespace tw3 {

uint32_t ParseDelayText(std::u16string_view text) noexcept {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    uint32_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        // Saturates just above the limit: a pasted run of digits must not wrap into range.
        value = std::min<uint32_t>(value * 10 + static_cast<uint32_t>(text[i] - u'0'), kMacroDelayMax + 1);
    }
    return value;
}

namespace {
bool IsBlank(char16_t c) noexcept { return c == u' ' || (c >= u'\t' && c <= u'\r') || c == u'\u3000'; }
} // namespace

std::u16string TrimmedName(std::u16string_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return std::u16string(text.substr(begin, end - begin));
}

void MacroEditorModel::Open() {
    shown_ = MacroStepList{};
    // Written back as read, so the value is always there as "0" or "1" once the editor has opened.
    const int recordDelay = repairRecordDelay(ctx_.settings);
    writeRecordDelay(ctx_.settings, recordDelay);
    shown_.recordDelay = recordDelay == 1;
    recorder_.Stop();
    ++openCount_;
    rows_.clear();
    serials_.clear();
    {
        std::lock_guard guard(ctx_.profile.Lock());
        rows_ = ctx_.profile.Macros();
    }
    for (MacroRecord& r : rows_) {
        r.isNew = 0;
        serials_.push_back(nextSerial_++);
    }
    selected_ = -1;
    Show(rows_.empty() ? -1 : 0);
    shown_.dirty = false;
}

std::u16string MacroEditorModel::MacroText(int row) const { return MacroName(rows_[static_cast<size_t>(row)]); }

void MacroEditorModel::Show(int row) {
    selected_ = row;
    if (row >= 0) shown_.Show(rows_[static_cast<size_t>(row)]);
    else {
        shown_.steps.clear();
        shown_.selected = -1;
    }
    // What the list shows is what a later commit stores: an action above 1 is a press.
    for (MacroEvent& e : shown_.steps)
        if (e.action > 1) e.action = 0;
}

void MacroEditorModel::KeepShownSteps() {
    if (selected_ >= 0) StoreSteps(rows_[static_cast<size_t>(selected_)], shown_.steps);
}

void MacroEditorModel::SelectMacro(int row) {
    if (row < -1 || row >= static_cast<int>(rows_.size()) || row == selected_) return;
    if (Recording()) return; // the list is disabled meanwhile; the recorder writes into the shown macro
    if (shown_.dirty) KeepShownSteps();
    Show(row);
}

void MacroEditorModel::AddMacro() {
    if (rows_.size() >= static_cast<size_t>(kMacroCountMax)) {
        ctx_.prompts.ShowMessage(msg::kTooManyMacros);
        return;
    }
    std::vector<uint16_t> ids;
    for (const MacroRecord& r : rows_) ids.push_back(r.macroId);
    const std::u16string name = defaultMacroName(ctx_.clock, rows_);
    KeepShownSteps();
    rows_.push_back(NewMacroRecord(name, allocateMacroId(ids)));
    serials_.push_back(nextSerial_++);
    Show(static_cast<int>(rows_.size()) - 1);
    shown_.dirty = true;
    ctx_.view.EditMacroName(selected_);
}

void MacroEditorModel::DeleteMacro() {
    if (selected_ < 0 || Recording()) return;
    if (isMacroReferenced(ctx_.profile, rows_[static_cast<size_t>(selected_)]) &&
        !ctx_.prompts.AskYesNo(msg::kDeleteUsedMacro))
        return;
    // The question runs a message loop: the client may have closed the editor meanwhile.
    if (selected_ < 0) return;
    const size_t gone = static_cast<size_t>(selected_);
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(gone));
    serials_.erase(serials_.begin() + static_cast<std::ptrdiff_t>(gone));
    // The next row moves up into the deleted one's place; after the last row, its predecessor.
    const int next = rows_.empty() ? -1 : static_cast<int>(std::min(gone, rows_.size() - 1));
    Show(next);
    shown_.dirty = true;
}

bool MacroEditorModel::RenameMacro(int row, std::u16string_view typed) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return false;
    std::u16string name = TrimmedName(typed.substr(0, std::min(typed.size(), kMacroNameEditLimit)));
    // The edited row counts too: a name that differs from its own only in letter case is refused.
    for (const MacroRecord& r : rows_) {
        if (SameMacroName(MacroName(r), name)) {
            ctx_.prompts.ShowMessage(msg::kSameMacroName);
            return false;
        }
    }
    if (IsReservedMacroName(name)) {
        ctx_.prompts.ShowMessage(msg::kMacroNameTaken);
        return false;
    }
    SetMacroName(rows_[static_cast<size_t>(row)], name);
    shown_.dirty = true;
    return true;
}

void MacroEditorModel::SortedMacros(const std::vector<uint32_t>& order) {
    if (order.size() != rows_.size()) return;
    std::vector<MacroRecord> rows;
    std::vector<uint32_t> serials;
    rows.reserve(rows_.size());
    int selected = -1;
    for (uint32_t serial : order) {
        const auto at = std::find(serials_.begin(), serials_.end(), serial);
        if (at == serials_.end()) return; // not our rows: keep the order we know
        const auto index = static_cast<size_t>(at - serials_.begin());
        if (static_cast<int>(index) == selected_) selected = static_cast<int>(rows.size());
        rows.push_back(rows_[index]);
        serials.push_back(serial);
    }
    rows_ = std::move(rows);
    serials_ = std::move(serials);
    selected_ = selected;
    shown_.dirty = true;
}

void MacroEditorModel::ToggleRecording(uint32_t nowTick) {
    if (Recording()) {
        StopRecording(nowTick);
        return;
    }
    // Also on a full list: the recorder then takes the keys typed into the editor and keeps none.
    if (selected_ < 0) return;
    recorder_.Start(nowTick);
    if (!ctx_.view.InstallRecorder()) recorder_.Stop();
}

void MacroEditorModel::StopRecording(uint32_t nowTick) {
    if (!Recording()) return;
    recorder_.StopReleasingHeldKeys(nowTick, shown_);
    ctx_.view.RemoveRecorder();
}

bool MacroEditorModel::OnHookEvent(uint32_t virtualKey, uint32_t keyData, uint32_t nowTick) {
    // A full list does not end the recording: the keys typed meanwhile would reach the editor,
    // where Esc cancels it and loses every change since the last Apply.
    return recorder_.OnKeyEvent(virtualKey, keyData, nowTick, shown_);
}

void MacroEditorModel::SelectStep(int row) {
    if (row < -1 || row >= static_cast<int>(shown_.steps.size())) return;
    shown_.selected = row;
}

void MacroEditorModel::DeleteStep() {
    if (!ValidStep(shown_.selected)) return;
    const auto gone = static_cast<size_t>(shown_.selected);
    shown_.steps.erase(shown_.steps.begin() + static_cast<std::ptrdiff_t>(gone));
    shown_.selected = shown_.steps.empty() ? -1 : static_cast<int>(std::min(gone, shown_.steps.size() - 1));
    shown_.dirty = true;
}

void MacroEditorModel::ClearSteps() {
    if (shown_.steps.empty() || !ctx_.prompts.AskYesNo(msg::kClearMacroSteps)) return;
    shown_.steps.clear();
    shown_.selected = -1;
    shown_.dirty = true;
}

void MacroEditorModel::MoveStep(StepMove move) {
    if (!ValidStep(shown_.selected)) return;
    const int from = shown_.selected;
    const int last = static_cast<int>(shown_.steps.size()) - 1;
    int to = from;
    switch (move) {
    case StepMove::Top: to = 0; break;
    case StepMove::Up: to = std::max(0, from - 1); break;
    case StepMove::Down: to = std::min(last, from + 1); break;
    case StepMove::Bottom: to = last; break;
    }
    const MacroEvent step = shown_.steps[static_cast<size_t>(from)];
    shown_.steps.erase(shown_.steps.begin() + from);
    shown_.steps.insert(shown_.steps.begin() + to, step);
    shown_.selected = to;
    shown_.dirty = true; // even when the step stayed where it was
}

bool MacroEditorModel::EditDelay(int row, std::u16string_view typed) {
    if (!ValidStep(row)) return false;
    uint32_t delay = ParseDelayText(typed);
    if (delay > kMacroDelayMax) {
        ctx_.prompts.ShowMessage(msg::kLongestDelay);
        delay = kMacroDelayMax;
    } else if (delay == 0 && row > 0) {
        ctx_.prompts.ShowMessage(msg::kShortestDelay);
        delay = 1;
    }
    if (!ValidStep(row)) return false; // closed while the message was shown
    shown_.steps[static_cast<size_t>(row)].delayMs = delay;
    shown_.dirty = true;
    return true;
}

int MacroEditorModel::KeyChoiceOf(int row) const {
    if (!ValidStep(row)) return -1;
    const uint16_t position = ListPosition(shown_.steps[static_cast<size_t>(row)].keyCode);
    return position < kRebindTargetCount ? position : -1;
}

void MacroEditorModel::ChooseKey(int row, int entry) {
    if (!ValidStep(row) || entry < 0 || entry >= kRebindTargetCount) return;
    const KeyCode code = ListCode(entry);
    MacroEvent& step = shown_.steps[static_cast<size_t>(row)];
    if (code == 0 || code == step.keyCode) return;
    step.keyCode = code;
    shown_.dirty = true;
}

void MacroEditorModel::ChooseAction(int row, uint16_t action) {
    if (!ValidStep(row) || action > 1) return;
    MacroEvent& step = shown_.steps[static_cast<size_t>(row)];
    if (step.action == action) return;
    step.action = action;
    shown_.dirty = true;
}

void MacroEditorModel::SetRecordDelay(bool on) {
    shown_.recordDelay = on;
    writeRecordDelay(ctx_.settings, on ? 1 : 0);
}

ApplyResult MacroEditorModel::Apply(uint32_t nowTick) {
    StopRecording(nowTick);
    // A cell still being typed into counts: ending the edit first makes it part of this Apply
    // instead of being dropped as the editor closes.
    ctx_.view.CommitOpenEdits();
    if (!shown_.dirty) return ApplyResult::Nothing;
    if (activeProfileIndex(ctx_.settings) < 0) {
        ctx_.prompts.ShowMessage(msg::kBuiltInNotEditable);
        return ApplyResult::Refused;
    }
    if (!commitMacroList(ctx_.profile, ctx_.window, ctx_.prompts, rows_, selected_, shown_)) return ApplyResult::Failed;
    return ApplyResult::Committed;
}

bool MacroEditorModel::Ok(uint32_t nowTick) {
    if (Apply(nowTick) == ApplyResult::Failed) return false;
    Close(nowTick);
    return true;
}

void MacroEditorModel::Close(uint32_t nowTick) {
    StopRecording(nowTick);
    rows_.clear();
    serials_.clear();
    selected_ = -1;
    shown_.steps.clear();
    shown_.selected = -1;
    shown_.dirty = false;
    if (openCount_ > 0) --openCount_;
}

} // namespace tw3
