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

struct MacroStepList;

// The editor's Apply and OK. `rows` are the editor's records in order; the steps shown for the
// selected row (-1: none) are in `shown`, whose dirty flag is the editor's. A commit clears isNew
// in the editor's rows as well as in the profile, and marks the editor clean. When memory is
// short it is abandoned: the profile stays as it was, the editor stays dirty (its edits are not
// lost by a following OK), the user is told, and the result is false.
bool commitMacroList(EditingProfile& profile, WindowPort& window, PromptPort& prompts, std::vector<MacroRecord>& rows,
                     int selectedRow, MacroStepList& shown, MacroArrayAllocator allocate = AllocateMacroArray);

// Compares ignoring the case of Latin letters.
bool SameMacroName(std::u16string_view a, std::u16string_view b) noexcept;
// "空宏", the name the editor refuses.
bool IsReservedMacroName(std::u16string_view name) noexcept;
// The name up to its terminator, never past the record's 252 units.
std::u16string MacroName(const MacroRecord& record);
void SetMacroName(MacroRecord& record, std::u16string_view name); // cut to 251 units

// Writes steps into a record: eventCount their number (at most 576), the rest of the steps zero.
void StoreSteps(MacroRecord& record, std::span<const MacroEvent> steps) noexcept;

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
    bool dirty = false;       // the editor's: set by every change, cleared by a commit

    // Shows the steps of a record (those in use only); no step selected.
    void Show(const MacroRecord& record);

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
        held_.clear();
        dropped_.clear();
    }
    void Stop() noexcept { recording_ = false; }
    // Stops and records the release of every key still held down (a key held while the record
    // button was clicked): the player releases nothing at the end of a macro.
    void StopReleasingHeldKeys(uint32_t nowTick, MacroStepList& steps);
    bool Recording() const noexcept { return recording_; }
    // Whether no further key press fits beside the releases still awaited. Recording goes on
    // all the same, swallowing every key, until the user stops it.
    bool Full(const MacroStepList& steps) const noexcept;
    // For an HC_ACTION event; true when the event is swallowed (recorded, dropped for want of
    // room, or an auto-repeat). A measured delay is cut to the largest a step may have. A press
    // is kept only while the list has room for it and for the release of every key held down,
    // its own included: the player releases nothing at the end of a macro, so a press whose
    // release found no room would leave that key down.
    bool OnKeyEvent(uint32_t virtualKey, uint32_t keyData, uint32_t nowTick, MacroStepList& steps);

private:
    // The steps a key needs for its release: the release, and for the doubled keys the press
    // step recorded ahead of it.
    static size_t ReleaseSteps(KeyCode code) noexcept;
    size_t Reserved() const noexcept;

    bool recording_ = false;
    uint32_t lastTick_ = 0;
    std::vector<KeyCode> held_;    // recorded presses still waiting for their release
    std::vector<KeyCode> dropped_; // presses that found no room: their releases are no steps
};

} // namespace tw3
