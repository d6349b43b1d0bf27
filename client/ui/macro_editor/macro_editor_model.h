// The macro editor as a portable model: the private copies of the profile's macros, the step list
// of the selected macro, the recorder, and every rule of the editor's buttons and cell edits. The
// dialog is a view over it: it forwards the user's actions here and shows what the model holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/profiles/editing_profile.h"
#include "client/profiles/macro_model.h"
#include "client/profiles/profile_ports.h"

namespace tw3 {

namespace msg {
inline constexpr char16_t kTooManyMacros[] = u"最大宏个数为: 100  ";
inline constexpr char16_t kSameMacroName[] = u"相同的宏名!  ";
inline constexpr char16_t kMacroNameTaken[] = u"此宏被使用在系统中!  ";
inline constexpr char16_t kDeleteUsedMacro[] = u"检测到某些按键设定指向这个宏,  \n  确实需要删除此宏?  ";
inline constexpr char16_t kClearMacroSteps[] = u"确实需要清空宏动作?  ";
inline constexpr char16_t kLongestDelay[] = u"最大延迟时间为: 3600000(毫秒)  ";
inline constexpr char16_t kShortestDelay[] = u"最小延迟时间为: 1(毫秒)  ";
inline constexpr char16_t kBuiltInNotEditable[] = u"你不能在<默认情景模式>下编辑!";
} // namespace msg

inline constexpr size_t kMacroNameEditLimit = 100;

// What the model needs of its dialog.
class MacroEditorView {
public:
    virtual ~MacroEditorView() = default;
    // Ends the in-place edits of both lists, committing them: the edit handlers below run first.
    virtual void CommitOpenEdits() = 0;
    // Opens the in-place edit of the name of macro row `row`.
    virtual void EditMacroName(int row) = 0;
    // The recorder's keyboard hook: in while recording, out otherwise. False: it could not go in.
    virtual bool InstallRecorder() = 0;
    virtual void RemoveRecorder() = 0;
};

struct MacroEditorContext {
    EditingProfile& profile;
    SettingsStore& settings;
    WindowPort& window;
    PromptPort& prompts;
    MacroClock& clock;
    MacroEditorView& view;
};

// A typed delay: leading blanks, then the digits up to the first other character (none: 0); any
// number above the largest delay reads as one more than it, however many digits it has.
uint32_t ParseDelayText(std::u16string_view text) noexcept;
// Leading and trailing blanks (ASCII white space and the ideographic space) removed.
std::u16string TrimmedName(std::u16string_view text);

enum class StepMove { Top, Up, Down, Bottom };
enum class ApplyResult { Nothing, Committed, Refused, Failed };

class MacroEditorModel {
public:
    explicit MacroEditorModel(MacroEditorContext ctx) : ctx_(ctx) {}
    MacroEditorModel(const MacroEditorModel&) = delete;
    MacroEditorModel& operator=(const MacroEditorModel&) = delete;

    // Copies the profile's macros, reads (and repairs) "RecordDelay", selects the first macro.
    void Open();
    // Apply (also the first half of OK).
    ApplyResult Apply(uint32_t nowTick);
    // OK: Apply, then whether the editor closes; it stays open when the commit failed, so that
    // nothing typed is lost.
    bool Ok(uint32_t nowTick);
    // OK and Cancel end here: recording off, copies dropped, clean, no longer open.
    void Close(uint32_t nowTick);
    bool IsOpen() const noexcept { return openCount_ > 0; }

    // --- the macro list
    void AddMacro();
    void DeleteMacro();
    // An in-place name edit whose text differs from the cell; true when the name is taken.
    bool RenameMacro(int row, std::u16string_view typed);
    // The user selected row `row` (-1: none).
    void SelectMacro(int row);
    // The list sorted its rows: `order` gives the rows' serials from top to bottom.
    void SortedMacros(const std::vector<uint32_t>& order);

    // --- the step list of the selected macro
    void ToggleRecording(uint32_t nowTick);
    // A keyboard-hook event of code HC_ACTION; true when it is swallowed.
    bool OnHookEvent(uint32_t virtualKey, uint32_t keyData, uint32_t nowTick);
    void SelectStep(int row);
    void DeleteStep();
    void ClearSteps();
    void MoveStep(StepMove move);
    // An in-place delay edit whose text differs from the cell; always taken (as the value used).
    bool EditDelay(int row, std::u16string_view typed);
    // The key drop-down: entry `entry` of the list names chosen for step `row`.
    void ChooseKey(int row, int entry);
    // The action drop-down: 0 press, 1 release.
    void ChooseAction(int row, uint16_t action);
    // The check box of delay recording; written to the settings at once.
    void SetRecordDelay(bool on);

    // --- what the view shows
    size_t MacroCount() const noexcept { return rows_.size(); }
    std::u16string MacroText(int row) const;
    uint32_t MacroSerial(int row) const { return serials_[static_cast<size_t>(row)]; }
    const MacroRecord& Macro(int row) const { return rows_[static_cast<size_t>(row)]; }
    int SelectedMacro() const noexcept { return selected_; }
    const std::vector<MacroEvent>& Steps() const noexcept { return shown_.steps; }
    int SelectedStep() const noexcept { return shown_.selected; }
    bool Dirty() const noexcept { return shown_.dirty; }
    bool Recording() const noexcept { return recorder_.Recording(); }
    // Recording, and no further key press fits: the editor says so until the user stops.
    bool StepListFull() const noexcept { return Recording() && recorder_.Full(shown_); }
    bool RecordDelay() const noexcept { return shown_.recordDelay; }
    bool StepButtonsEnabled() const noexcept { return selected_ >= 0; }
    bool MacroControlsEnabled() const noexcept { return !Recording(); }
    bool HelpAllowed() const noexcept { return !Recording(); }
    // The entry of the key drop-down to preselect for step `row` (-1: none fits).
    int KeyChoiceOf(int row) const;

private:
    void StopRecording(uint32_t nowTick);
    void KeepShownSteps(); // writes the shown steps into the selected record
    void Show(int row);
    bool ValidStep(int row) const noexcept { return row >= 0 && static_cast<size_t>(row) < shown_.steps.size(); }

    MacroEditorContext ctx_;
    std::vector<MacroRecord> rows_;
    std::vector<uint32_t> serials_; // follows each row through sorts, for the view
    uint32_t nextSerial_ = 1;
    int selected_ = -1;
    MacroStepList shown_;
    MacroRecorder recorder_;
    int openCount_ = 0;
};

} // namespace tw3
