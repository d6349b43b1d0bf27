// The profile manager's logic: which profile files the client knows, in which order, and which
// one is active, edited in a report list (active box, name, folder, linked programs) and stored by
// Apply and OK. The dialog is a thin view that hands its list, file dialogs and buttons to this.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/profiles/profile_list.h"
#include "client/profiles/profile_ports.h"
#include "client/profiles/profile_store.h"
#include "client/profiles/program_follower.h"
#include "client/ui/report_list/report_list_model.h"

namespace tw3 {

inline constexpr int kManagerActiveColumn = 0;
inline constexpr int kManagerNameColumn = 1;
inline constexpr int kManagerFolderColumn = 2;
// The program names the profile follows, edited in place ("a.exe;b.exe").
inline constexpr int kManagerProgramColumn = 3;

// The folder under the user's documents where new profiles are proposed, and the save dialog's
// proposed name.
inline constexpr char16_t kProfileFolderName[] = u"Vornel";
inline constexpr char16_t kNewProfileName[] = u"新情景模式";
inline constexpr char16_t kProfileExtension[] = u".tw3";

// What the manager needs of its dialog and the shell.
class ManagerUi {
public:
    virtual ~ManagerUi() = default;
    virtual void SetApplyEnabled(bool enabled) = 0;
    // The user's documents folder, without a trailing separator; nothing when it cannot be told.
    virtual std::optional<Path> DocumentsFolder() = 0;
    // Creates the folder when it is missing; false when it neither exists nor could be made.
    virtual bool EnsureFolder(const Path& folder) = 0;
    // The save dialog in `folder` proposing `name` (default extension tw3, the .tw3 filter, no
    // read-only box); it asks nothing about existing files. Nothing when the user cancels.
    virtual std::optional<Path> AskSavePath(const Path& folder, const std::u16string& name) = 0;
    // The open dialog for "*.tw3" in `folder`; nothing when the user cancels.
    virtual std::optional<Path> AskOpenPath(const Path& folder) = 0;
};

// The question before Add writes over an existing file (the Chinese system's own wording).
std::u16string OverwriteQuestion(const Path& path);
// The path with its file's extension replaced by ".tw3" (or ".tw3" added when it has none); a
// path already ending in ".tw3" in any letter case is kept.
Path WithProfileExtension(const Path& path);
// Folder (up to and with its last separator) and display name of a path.
ProfileRow SplitProfilePath(const Path& path);

class ProfileManagerModel {
public:
    ProfileManagerModel(ui::ReportListModel& list, ProfileContext ctx, ManagerUi& ui);
    ProfileManagerModel(const ProfileManagerModel&) = delete;
    ProfileManagerModel& operator=(const ProfileManagerModel&) = delete;

    // Opening: the columns, grid lines, single check, and the rows from the settings store.
    void Open();
    // Closing with OK (store and load) or Cancel (nothing stored); either way clean and closed.
    void CloseWithOk();
    void CloseWithCancel();
    bool IsOpen() const noexcept { return openCount_ > 0; }
    bool Dirty() const noexcept { return dirty_; }

    // fillProfileRows: the rows again from the settings store, clean.
    void FillRows();
    void Add();
    void Load();
    void Delete();
    void Apply();

    // The quick switch's side: check row `row` (-1: none) and mark clean; mark clean.
    void CheckRow(int row);
    void MarkClean() { SetDirty(false); }

    // The rows in their order, and the checked one (-1: none).
    std::vector<ProfileRow> Rows() const;
    // The programs each row's profile is linked to, in row order.
    std::vector<std::vector<std::u16string>> RowLinks() const;
    int CheckedRow() const noexcept;

private:
    // The dialogs port that storeProfileList reports to: the manager itself.
    class SelfPort final : public DialogsPort {
    public:
        explicit SelfPort(ProfileManagerModel& model) : model_(model) {}
        bool IsEditDialogOpen() override { return false; }
        bool IsManagerOpen() override { return model_.IsOpen(); }
        bool IsManagerDirty() override { return model_.Dirty(); }
        void RefillManager() override { model_.FillRows(); }
        void CheckManagerRow(int row) override { model_.CheckRow(row); }
        void MarkManagerClean() override { model_.MarkClean(); }

    private:
        ProfileManagerModel& model_;
    };

    void SetDirty(bool dirty);
    // An edited program cell: the names it parses to become the row's links, shown as stored.
    bool EditPrograms(int row, const std::u16string& text);
    void AppendRow(const Path& path, std::vector<std::u16string> links = {});
    std::optional<Path> ProfileFolder();

    ui::ReportListModel& list_;
    ProfileContext ctx_;
    ManagerUi& ui_;
    SelfPort self_{*this};
    bool dirty_ = false;
    int openCount_ = 0;
    // The program links stored beside the paths travel with their rows (each row's value is its
    // index here), so moving, sorting or deleting rows never hands a link to another profile.
    std::vector<std::vector<std::u16string>> links_;
    bool storedLinks_ = false;
};

} // namespace tw3
