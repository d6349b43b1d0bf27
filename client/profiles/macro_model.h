// Macros of the EditingProfile as the macro editor works on them: ids, names, the step list of
// the selected macro, the recorder that turns keyboard-hook events into steps, and the commit
// that hands the edited list back and repairs the PlayMacro bindings that point at it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/profiles/editing_profile.h"
#include "client/profiles/profile_ports.h"
#include "keycodes/key_code.h"

namespace tw3 {

// The smallest id 1..100 that no row carries (0 only if all 100 are taken).
uint16_t allocateMacroId(const std::vector<uint16_t>& idsInEditor);
// Whether deleting the record needs the user's confirmation: some PlayMacro binding names its id
// in the low 16 bits of its payload. A macro added in the open editor needs none.
bool isMacroReferenced(EditingProfile& profile, const MacroRecord& record);

// Allocates the committed array; returns false when memory is short. Tests replace it.
using MacroArrayAllocator = bool (*)(std::vector<MacroRecord>& out, size_t count);
bool AllocateMacroArray(std::vector<MacroRecord>& out, size_t count);

// The editor's Apply and OK. `rows` are the editor's records in order; the steps of the
// selected row (-1: none) are taken from `selectedSteps`. Returns false when the commit was
// abandoned for memory (the profile stays as it was).
bool commitMacroList(EditingProfile& profile, WindowPort& window, std::vector<MacroRecord>& rows, int selectedRow,
                     const std::vector<MacroEvent>& selectedSteps, MacroArrayAllocator allocate = AllocateMacroArray);

// Compares ignoring the case of Latin letters.
bool SameMacroName(std::u16string_view a, std::u16string_view b) noexcept;
// "空宏", the name the editor refuses.
bool IsReservedMacroName(std::u16string_view name) noexcept;
// The name up to its terminator, never past the record's 252 units.
std::u16string MacroName(const MacroRecord& record);
void SetMacroName(MacroRecord& record, std::u16string_view name); // cut to 251 units

// The steps in use: the first eventCount, and never more than the record's 576.
std::span<const MacroEvent> UsedSteps(const MacroRecord& record) noexcept;

struct LocalTime {
    int hour, minute, second, millisecond;
};
class MacroClock {
public:
    virtual ~MacroClock() = default;
    virtual LocalTime Now() = 0;
    virtual void SleepMs(uint32_t ms) = 0;
};
// "宏-" and hhmmssmmm of the local time; built again 16 ms later while a row has that name.
std::u16string defaultMacroName(MacroClock& clock, const std::vector<MacroRecord>& rows);
// A fresh record as the editor adds it: the name, the id, isNew 1, no steps.
MacroRecord NewMacroRecord(std::u16string_view name, uint16_t macroId);

// The step list of the selected macro in the editor.
struct MacroStepList {
    std::vector<MacroEvent> steps;
    int selected = -1;        // row of the selected step, -1 for none
    bool recordDelay = false; // off: every added step waits 1 ms
    bool dirty = false;

    // Inserts after the selected step (or at the end) and selects the new one. A step beyond the
    // 576th, or one that finds no memory, is dropped without a message. Returns whether added.
    bool addStep(uint32_t delayMs, KeyCode keyCode, uint16_t action);
};

// The three texts of a step's row: delay, key name, and "↓" (press) or "↑" (release).
struct StepRowText {
    std::u16string delay, key, action;
};
StepRowText StepRow(const MacroEvent& step);

// The key code of a keyboard-hook event from its virtual key and key data (lParam).
KeyCode KeyCodeOfHookEvent(uint32_t virtualKey, uint32_t keyData);

// Turns the events of a thread keyboard hook into steps while recording is on.
class MacroRecorder {
public:
    void Start(uint32_t nowTick) noexcept {
        recording_ = true;
        lastTick_ = nowTick;
    }
    void Stop() noexcept { recording_ = false; }
    bool Recording() const noexcept { return recording_; }
    // For an HC_ACTION event; true when the event is swallowed (recorded, or an auto-repeat).
    bool OnKeyEvent(uint32_t virtualKey, uint32_t keyData, uint32_t nowTick, MacroStepList& steps);

private:
    bool recording_ = false;
    uint32_t lastTick_ = 0;
};

} // namespace tw3
