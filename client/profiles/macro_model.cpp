#include "client/profiles/macro_model.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "client/profiles/profile_messages.h"
#include "common/utf16.h"
#include "keycodes/key_tables.h"

namespace tw3 {

// Marks ids in a table indexed by the id itself; slot 0 is never handed out, so 0 can mean that
// nothing is free. With ids 1, 2 and 4 in the editor the result is 3.
uint16_t allocateMacroId(const std::vector<uint16_t>& idsInEditor) {
    bool taken[kMacroCountMax + 1] = {};
    for (uint16_t id : idsInEditor) {
        // An id above the maximum would index past the table. Ids outside the range are passed
        // over, and a duplicate just marks its slot again.
        if (id >= 1 && id <= kMacroCountMax) taken[id] = true;
    }
    for (uint16_t id = 1; id <= kMacroCountMax; ++id) {
        if (!taken[id]) return id;
    }
    return 0;
}

bool isMacroReferenced(EditingProfile& profile, const MacroRecord& record) {
    if (record.isNew == 1) return false;
    std::lock_guard guard(profile.Lock());
    const ProfileBlock* block = profile.Block();
    if (!block) return false;
    for (const KeyBinding& b : block->bindings) {
        if (b.kind == static_cast<uint16_t>(BindingKind::PlayMacro) && (b.payload & 0xFFFF) == record.macroId)
            return true;
    }
    return false;
}

bool AllocateMacroArray(std::vector<MacroRecord>& out, size_t count) {
    // resize reports a shortage by throwing; it becomes false here so that commitMacroList can
    // tell the user and leave.
    try {
        out.resize(count);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool commitMacroList(EditingProfile& profile, WindowPort& window, PromptPort& prompts, std::vector<MacroRecord>& rows,
                     int selectedRow, MacroStepList& shown, MacroArrayAllocator allocate) {
    // Allocated before anything is changed, so a failure leaves rows and bindings as they were.
    // The allocator must deliver rows.size() elements, because the copy loop below writes
    // committed[i] without a check.
    std::vector<MacroRecord> committed;
    if (!allocate(committed, rows.size())) {
        prompts.ShowMessage(msg::kMacroCommitOutOfMemory);
        return false;
    }

    // Edits on screen live in shown until now; without this copy the selected row would be
    // committed with its earlier steps.
    if (selectedRow >= 0 && static_cast<size_t>(selectedRow) < rows.size()) {
        StoreSteps(rows[static_cast<size_t>(selectedRow)], shown.steps);
    }

    {
        std::lock_guard guard(profile.Lock());
        if (ProfileBlock* block = profile.Block()) {
            for (int i = 0; i < kBindingCount; ++i) {
                KeyBinding& b = block->bindings[i];
                if (b.kind != static_cast<uint16_t>(BindingKind::PlayMacro)) continue;
                // Payload 0 names no macro, as allocateMacroId starts at 1. Such a binding gets
                // the id of the first row, or stays as it is when there are no rows.
                if (b.payload == 0) {
                    if (!rows.empty()) b.payload = rows.front().macroId;
                    continue;
                }
                const MacroRecord* owner = nullptr;
                for (const MacroRecord& r : rows) {
                    if (r.macroId == b.payload) {
                        owner = &r;
                        break;
                    }
                }
                // An id given to a macro added in this session may have belonged to a deleted
                // one: the binding meant the deleted macro, so it must not start the new one.
                if (owner && owner->isNew == 0) continue;
                // Reached when no row has the id or when its row is new. A binding with payload 5
                // stays if row 5 has isNew 0, and falls back to Default if row 5 was added in this
                // session.
                b.kind = static_cast<uint16_t>(BindingKind::Default);
                window.ClearKeyMark(i);
            }
        }
    }

    // From here on the rows are committed macros, in the editor too: a second Apply in the same
    // session must keep the bindings made to them, and deleting one asks about its references.
    for (size_t i = 0; i < rows.size(); ++i) {
        // Cleared only after the bindings were checked, since that check tells new rows from old
        // ones by this field.
        rows[i].isNew = 0;
        committed[i] = rows[i];
    }
    {
        std::lock_guard guard(profile.Lock());
        profile.SetMacros(std::move(committed));
    }
    shown.dirty = false;
    window.SetDirty(true);
    return true;
}

namespace {
char16_t FoldCase(char16_t c) noexcept { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }
} // namespace

bool SameMacroName(std::u16string_view a, std::u16string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    }
    return true;
}

bool IsReservedMacroName(std::u16string_view name) noexcept { return SameMacroName(name, msg::kReservedMacroName); }

std::u16string MacroName(const MacroRecord& record) {
    char16_t name[kMacroNameUnits];
    std::memcpy(name, record.name, sizeof name);
    return std::u16string(name, BoundedLength(name, kMacroNameUnits));
}

void SetMacroName(MacroRecord& record, std::u16string_view name) {
    // The field is built in a zeroed buffer and copied whole, so nothing of a longer earlier name
    // remains. One unit is kept back for the terminator.
    char16_t units[kMacroNameUnits] = {};
    const size_t n = std::min<size_t>(BoundedLength(name.data(), name.size()), kMacroNameUnits - 1);
    std::memcpy(units, name.data(), n * sizeof(char16_t));
    std::memcpy(record.name, units, sizeof units);
}

void StoreSteps(MacroRecord& record, std::span<const MacroEvent> steps) noexcept {
    const size_t n = std::min<size_t>(steps.size(), kMacroStepsMax);
    // The old steps are wiped before the copy, so the span must not point into this same record:
    // its steps would be zero by the time they are copied.
    std::memset(record.steps, 0, sizeof record.steps);
    if (n > 0) std::memcpy(record.steps, steps.data(), n * sizeof(MacroEvent));
    record.eventCount = static_cast<uint16_t>(n);
}

std::span<const MacroEvent> UsedSteps(const MacroRecord& record) noexcept {
    return {record.steps, std::min<size_t>(record.eventCount, kMacroStepsMax)};
}

namespace {
// Pads with zeros to at least the given number of digits, building from the last digit: 7 with 2
// digits gives 07, 42 with 3 gives 042. A longer value is not cut.
void TwoDigits(std::u16string& out, int value, int digits) {
    std::u16string d;
    for (int i = 0; i < digits || value > 0; ++i) {
        d.insert(d.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    }
    out += d;
}
} // namespace

// At 09:05:07.042 the digits after the prefix are 090507042. After the last attempt the name is
// returned even if it still clashes.
std::u16string defaultMacroName(MacroClock& clock, const std::vector<MacroRecord>& rows) {
    std::u16string name;
    // The clock moves on, so the loop ends; the bound only guards a clock that stands still.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const LocalTime t = clock.Now();
        name = msg::kDefaultMacroNamePrefix;
        TwoDigits(name, t.hour, 2);
        TwoDigits(name, t.minute, 2);
        TwoDigits(name, t.second, 2);
        TwoDigits(name, t.millisecond, 3);
        bool clash = false;
        for (const MacroRecord& r : rows) clash = clash || SameMacroName(MacroName(r), name);
        if (!clash) break;
        clock.SleepMs(16);
    }
    return name;
}

MacroRecord NewMacroRecord(std::u16string_view name, uint16_t macroId) {
    MacroRecord r;
    std::memset(&r, 0, sizeof r);
    SetMacroName(r, name);
    r.isNew = 1;
    r.macroId = macroId;
    return r;
}

void MacroStepList::Show(const MacroRecord& record) {
    const std::span<const MacroEvent> used = UsedSteps(record);
    steps.assign(used.begin(), used.end());
    // The old selection is an index into the previous list. The dirty flag is left alone, because
    // showing a record is no edit.
    selected = -1;
}

bool MacroStepList::addStep(uint32_t delayMs, KeyCode keyCode, uint16_t action) {
    if (steps.size() >= kMacroStepsMax) return false;
    MacroEvent e{};
    e.delayMs = recordDelay ? delayMs : 1;
    e.keyCode = keyCode;
    e.action = action > 1 ? 0 : action;
    // With 5 steps and row 2 selected the new step goes to index 3; with -1 it goes to index 5.
    // The new step becomes the selected one, so steps added in a row keep their order.
    const size_t at = selected >= 0 && static_cast<size_t>(selected) < steps.size() ? static_cast<size_t>(selected) + 1
                                                                                    : steps.size();
    try {
        steps.insert(steps.begin() + static_cast<std::ptrdiff_t>(at), e);
    } catch (const std::exception&) {
        return false;
    }
    selected = static_cast<int>(at);
    dirty = true;
    return true;
}

StepRowText StepRow(const MacroEvent& step) {
    StepRowText row;
    uint32_t d = step.delayMs;
    // The body runs at least once, so a delay of 0 shows as 0 and not as an empty text.
    do {
        row.delay.insert(row.delay.begin(), static_cast<char16_t>(u'0' + d % 10));
        d /= 10;
    } while (d != 0);
    row.key = KeyName(step.keyCode);
    row.action = step.action == 1 ? u"↑" : u"↓";
    return row;
}

KeyCode KeyCodeOfHookEvent(uint32_t virtualKey, uint32_t keyData) {
    // Bits 16 to 23 hold the scan code and bit 24 the extended-key flag: scan code 0x1D with the
    // flag set gives 0x11D.
    const KeyCode sc = static_cast<KeyCode>((keyData >> 16) & 0x1FF);
    const uint8_t vk = static_cast<uint8_t>(virtualKey);
    if (virtualKey == 0xFF) return sc;
    if ((sc & 0xFF) == 0) return CodeOfVirtualKey(vk);
    // The scan code is believed only if the table lists this virtual key for it; otherwise the
    // virtual key decides.
    const KeyIdentityRow& row = ClientKeyTable()[SlotOfCode(sc)];
    if (row.virtualKey == vk || row.altVirtualKey == vk) return sc;
    return CodeOfVirtualKey(vk);
}

size_t MacroRecorder::ReleaseSteps(KeyCode code) noexcept {
    return code == 0x54 || code == 0x71 || code == 0x72 || code == kCodePrintScreen ? 2 : 1;
}

size_t MacroRecorder::Reserved() const noexcept {
    size_t n = 0;
    for (KeyCode held : held_) n += ReleaseSteps(held);
    return n;
}

bool MacroRecorder::Full(const MacroStepList& steps) const noexcept {
    return steps.steps.size() + Reserved() + 2 > kMacroStepsMax;
}

void MacroRecorder::StopReleasingHeldKeys(uint32_t nowTick, MacroStepList& steps) {
    if (!recording_) return;
    recording_ = false;
    // Unsigned subtraction survives a wrap of the tick counter: from 0xFFFFFFF0 to 0x10 it gives
    // 0x20.
    uint32_t delay = nowTick - lastTick_;
    delay = std::min(delay == 0 ? 2u : delay, kMacroDelayMax);
    // Latest press first, as fingers come off; the room for each was kept when it was pressed.
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
        if (ReleaseSteps(*it) == 2) steps.addStep(3, *it, 0);
        steps.addStep(delay, *it, 1);
        // The first release carries the time since the last recorded event; the others follow it
        // by 2 ms.
        delay = 2;
    }
    held_.clear();
}

bool MacroRecorder::OnKeyEvent(uint32_t virtualKey, uint32_t keyData, uint32_t nowTick, MacroStepList& steps) {
    if (!recording_) return false;
    const KeyCode code = KeyCodeOfHookEvent(virtualKey, keyData);
    if (code == 0) return false;
    const bool wasDown = (keyData >> 30) & 1;
    const bool release = (keyData >> 31) & 1;
    if (wasDown && !release) return true; // auto-repeat of a held key
    const auto droppedAt = std::find(dropped_.begin(), dropped_.end(), code);
    if (droppedAt != dropped_.end() && release) {
        // Its press found no room, so neither does its release: a full list takes no more steps.
        dropped_.erase(droppedAt);
        return true;
    }
    uint32_t delay = nowTick - lastTick_;
    if (delay == 0) delay = 2;
    delay = std::min(delay, kMacroDelayMax);

    // Print Screen and the codes 0x54, 0x71 and 0x72 get a press step of their own ahead of
    // every event of theirs, release included.
    const size_t own = ReleaseSteps(code);
    const auto heldAt = std::find(held_.begin(), held_.end(), code);
    const bool reserved = heldAt != held_.end();
    if (reserved) held_.erase(heldAt);
    const size_t free = kMacroStepsMax - std::min<size_t>(kMacroStepsMax, steps.steps.size() + Reserved());
    // A press takes its own steps and keeps room for its release; a release uses what its press
    // kept, or what is left over for the others.
    const size_t needed = release ? own : 2 * own;
    if (needed > free) {
        if (!release && reserved) held_.push_back(code);
        if (!release && !reserved && droppedAt == dropped_.end()) dropped_.push_back(code);
        return true;
    }
    if (own == 2) steps.addStep(3, code, 0);
    steps.addStep(delay, code, release ? 1 : 0);
    if (!release) held_.push_back(code);
    lastTick_ = nowTick;
    return true;
}

} // namespace tw3
