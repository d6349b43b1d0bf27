// The key assignment dialog as a model: the binding of one key slot of the EditingProfile, the
// seven kinds with their companion controls, dirty tracking, Apply and OK through setBinding, and
// where the dialog goes beside the key button. The Win32 dialog shows this state and feeds the
// user's edits back; it decides nothing itself.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/profiles/editing_profile.h"
#include "client/profiles/profile_ports.h"
#include "client/ui/model/placement.h"

namespace tw3 {

// Controls of the dialog. The radios stand in BindingKind order 0..6.
inline constexpr std::array<int, 7> kKindRadios = {1023, 1015, 1010, 1012, 1016, 1019, 1020};
inline constexpr int kTargetList = 1011;     // RemapKey
inline constexpr int kProgramPath = 1013;    // RunProgram
inline constexpr int kBrowse = 1014;         // RunProgram
inline constexpr int kMacroList = 1017;      // PlayMacro
inline constexpr int kTextBlock = 1021;      // TypeText
inline constexpr int kKeyDialogApply = 1009; // hidden; its enabled state is the dirty flag
inline constexpr int kKeyDialogTest = 1018;  // hidden, disabled, no function

inline constexpr int kNoKind = 7; // before the first selection
inline constexpr size_t kProgramPathUnits = 259;
inline constexpr int kKeyDialogFirstMacroButton = 1000, kKeyDialogMacroButtons = 5;

// The open-file dialog of the browse button.
inline constexpr char16_t kBrowseFilter[] = u"(*.exe)|*.exe|(*.*)|*.*||";
inline constexpr char16_t kBrowseFileName[] = u"*.exe";
inline constexpr char16_t kBrowseExtension[] = u"exe";

// The companions a kind enables; every other companion is disabled.
struct Companions {
    bool targetList = false, programPath = false, browse = false, macroList = false, textBlock = false;
    friend bool operator==(const Companions&, const Companions&) = default;
};
Companions CompanionsOf(int kind) noexcept;

// Where the dialog's top-left corner goes: beside the key button by the four placement rules,
// taken within the work area of the button's monitor, then moved as little as needed to lie in
// that work area (top and left edges first when the dialog is larger than it). The rules alone
// put a frameless dialog partly off-screen near the edges and know only the primary screen.
ui::ScreenPoint PlaceKeyDialog(const ui::ScreenRect& key, int width, int height,
                               const ui::ScreenRect& workArea) noexcept;

// What the dialog does to the key button of the main window that opened it.
class KeyButtonPort {
public:
    virtual ~KeyButtonPort() = default;
    virtual void ShowEditing() noexcept = 0;            // the hover look, kept while the binding is edited
    virtual void ShowUsual() noexcept = 0;              // its usual pictures back
    virtual void SetAssigned(bool marked) noexcept = 0; // marked when the binding is no longer Default
};

struct KeyAssignmentContext {
    EditingProfile& profile;
    SettingsStore& settings; // the active index: the built-in profile cannot be edited
    WindowPort& window;      // the main window's Apply
    PromptPort& prompts;     // message boxes over the dialog
};

enum class ApplyOutcome {
    Clean,          // nothing to apply
    BuiltInRefused, // the built-in profile is active: told so, nothing changed
    Stored,         // the binding is in the EditingProfile, the main window's Apply enabled
    TextTooLong,    // the profile file could not carry the text: told so, the edits stay open
};

class KeyAssignmentModel {
public:
    explicit KeyAssignmentModel(KeyAssignmentContext ctx) noexcept : ctx_(ctx) {}
    KeyAssignmentModel(const KeyAssignmentModel&) = delete;
    KeyAssignmentModel& operator=(const KeyAssignmentModel&) = delete;

    // The opening: counts the dialog open, fills the two lists, reads the binding of `index`
    // (layer 0) under the EditLock, selects its kind and fills that kind's companion, marks the
    // dialog clean. `control` is the main-window button that opened it; `button` may be null.
    void Open(int index, int control, KeyButtonPort* button);
    // OK: applies and closes; false when the dialog stays open (a text the file cannot carry).
    bool Ok();
    // Cancel, and the end of OK: clean, no longer open, the key button's pictures back.
    void Close() noexcept;
    ApplyOutcome Apply();

    // A click on radio `kind`; ignored while closed, for a kind above 6 and for the selected one.
    void SelectKind(int kind);
    void ChooseTarget(int position);
    void ChooseMacro(int index);
    void EditProgramPath(std::u16string text);
    void EditText(std::u16string text);
    // The browse button's chosen file (its full path); nothing chosen leaves all as it was.
    void Browsed(std::u16string path);

    // Safe from any thread: the HID library's thread asks while the bank toggles.
    bool IsOpen() const noexcept { return openCount_.load() > 0; }
    bool IsEditingMacroKey() const noexcept { return editingMacroKey_.load(); }

    int Index() const noexcept { return index_; }
    int Control() const noexcept { return control_; }
    int Kind() const noexcept { return kind_; }
    bool Dirty() const noexcept { return dirty_; }
    Companions Enabled() const noexcept { return CompanionsOf(kind_); }
    const std::vector<std::u16string>& TargetNames() const noexcept { return targetNames_; }
    const std::vector<std::u16string>& MacroNames() const noexcept { return macroNames_; }
    int TargetPosition() const noexcept { return target_; } // -1: nothing selected
    int MacroIndex() const noexcept { return macro_; }      // -1: nothing selected
    const std::u16string& ProgramPath() const noexcept { return programPath_; }
    const std::u16string& Text() const noexcept { return text_; }

private:
    void SetKind(int kind, bool byClick);
    void MarkDirty() noexcept {
        if (IsOpen()) dirty_ = true;
    }

    KeyAssignmentContext ctx_;
    KeyButtonPort* button_ = nullptr;
    std::atomic<int> openCount_{0};
    std::atomic<bool> editingMacroKey_{false};
    int index_ = -1, control_ = 0;
    int kind_ = kNoKind;
    bool dirty_ = false;
    std::vector<std::u16string> targetNames_, macroNames_;
    int target_ = -1, macro_ = -1;
    uint32_t openedPayload_ = 0; // kept for a RemapKey target that the list does not hold
    std::u16string programPath_, text_;
};

} // namespace tw3
