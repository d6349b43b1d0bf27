#include "client/ui/profile_manager/profile_manager_model.h"

#include <algorithm>

namespace tw3 {
namespace {

constexpr char16_t kActiveTitle[] = u"激活";
constexpr char16_t kNameTitle[] = u"名称";
constexpr char16_t kFolderTitle[] = u"路径";
constexpr char16_t kProgramTitle[] = u"程序";
constexpr int kActiveWidth = 60;
// The menu's mark without its leading space: beside the check box in a narrow column.
constexpr std::u16string_view kAutomaticRowMark = std::u16string_view(kAutomaticMark).substr(1);
constexpr int kNameWidth = 120;
constexpr int kFolderWidth = 230;
constexpr int kProgramWidth = 120;

size_t NameStart(const Path& path) {
    const size_t separator = path.find_last_of(u"\\/");
    return separator == Path::npos ? 0 : separator + 1;
}

char16_t LowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 0x20) : c; }

} // namespace

std::u16string OverwriteQuestion(const Path& path) { return path + u" 已存在。\n要替换它吗?"; }

Path WithProfileExtension(const Path& path) {
    const size_t start = NameStart(path);
    const size_t dot = path.rfind(u'.');
    if (dot == Path::npos || dot < start) return path + kProfileExtension;
    const std::u16string_view extension = std::u16string_view(path).substr(dot);
    const std::u16string_view wanted = kProfileExtension;
    if (std::equal(extension.begin(), extension.end(), wanted.begin(), wanted.end(),
                   [](char16_t a, char16_t b) { return LowerAscii(a) == LowerAscii(b); }))
        return path;
    return path.substr(0, dot) + kProfileExtension;
}

ProfileRow SplitProfilePath(const Path& path) { return {path.substr(0, NameStart(path)), ProfileDisplayName(path)}; }

ProfileManagerModel::ProfileManagerModel(ui::ReportListModel& list, ProfileContext ctx, ManagerUi& ui)
    : list_(list), ctx_(ctx), ui_(ui) {}

void ProfileManagerModel::Open() {
    ++openCount_;
    if (list_.ColumnCount() == 0) {
        list_.InsertColumn(kManagerActiveColumn, kActiveTitle, ui::ColumnAlign::kLeft, kActiveWidth);
        list_.InsertColumn(kManagerNameColumn, kNameTitle, ui::ColumnAlign::kLeft, kNameWidth);
        list_.InsertColumn(kManagerFolderColumn, kFolderTitle, ui::ColumnAlign::kLeft, kFolderWidth);
        list_.InsertColumn(kManagerProgramColumn, kProgramTitle, ui::ColumnAlign::kLeft, kProgramWidth);
    }
    list_.SetEditable(true);
    list_.SetBeginEdit([](int, int column, unsigned&) { return column == kManagerProgramColumn; });
    list_.SetValidateEdit([this](int row, int column, const std::u16string& text) {
        return column == kManagerProgramColumn && EditPrograms(row, text);
    });
    list_.SetGridLines(true);
    list_.SetCheckMode(static_cast<int>(ui::CheckMode::kSingleCheck));
    list_.SetCheckChanged([this](int) { SetDirty(true); });
    FillRows();
}

void ProfileManagerModel::CloseWithOk() {
    Apply();
    CloseWithCancel();
}

void ProfileManagerModel::CloseWithCancel() {
    SetDirty(false);
    if (openCount_ > 0) --openCount_;
}

void ProfileManagerModel::FillRows() {
    list_.DeleteRows(ui::kAnyRow);
    links_.clear();
    const int count = profileCount(ctx_.settings);
    std::vector<std::vector<std::u16string>> links = ReadProgramLinks(ctx_.settings, count);
    storedLinks_ = std::any_of(links.begin(), links.end(), [](const auto& names) { return !names.empty(); });
    for (int i = 0; i < count; ++i) AppendRow(profilePath(ctx_.settings, i), std::move(links[static_cast<size_t>(i)]));
    // The rows show the user's own choice, which is what OK stores; the profile the program in
    // front chose meanwhile is only marked, as the menu marks it. An index at or past the count
    // (or any other stray number) checks no row.
    const ActiveChoices choices = ReadActiveChoices(ctx_.settings);
    if (choices.user >= 0 && choices.user < list_.RowCount()) list_.SetRowState(choices.user, ui::kChecked);
    if (choices.automatic && *choices.automatic >= 0 && *choices.automatic < list_.RowCount())
        list_.SetCellText(*choices.automatic, kManagerActiveColumn, std::u16string(kAutomaticRowMark));
    SetDirty(false);
}

std::optional<Path> ProfileManagerModel::ProfileFolder() {
    const std::optional<Path> documents = ui_.DocumentsFolder();
    if (!documents) return std::nullopt;
    Path folder = *documents;
    if (!folder.empty() && folder.back() != u'\\' && folder.back() != u'/') folder += u'\\';
    folder += kProfileFolderName;
    if (!ui_.EnsureFolder(folder)) return std::nullopt;
    return folder;
}

void ProfileManagerModel::Add() {
    // Without the documents folder the dialog opens wherever the system puts it.
    Path folder = ProfileFolder().value_or(Path{});
    std::u16string proposed = kNewProfileName;
    Path path;
    for (;;) {
        const std::optional<Path> chosen = ui_.AskSavePath(folder, proposed);
        if (!chosen) return;
        // The file written is the ".tw3" one whatever was typed, so that is the one asked about:
        // asking about "x.txt" and then writing "x.tw3" would replace a profile unasked, and
        // writing "x.txt" would replace a file of another kind with a profile.
        path = WithProfileExtension(*chosen);
        if (!ctx_.files.Exists(path) || ctx_.prompts.AskYesNo(OverwriteQuestion(path))) break;
        const ProfileRow row = SplitProfilePath(path);
        folder = row.folder;
        proposed = row.name;
    }
    // The row is added even when the file could not be written: the load recreates it later.
    writeDefaultProfile(ctx_.files, path, 0);
    AppendRow(path);
    SetDirty(true);
}

void ProfileManagerModel::Load() {
    const Path folder = ProfileFolder().value_or(Path{});
    const std::optional<Path> chosen = ui_.AskOpenPath(folder);
    if (!chosen) return;
    AppendRow(*chosen);
    SetDirty(true);
}

void ProfileManagerModel::Delete() {
    const int row = list_.FindNext(-1, ui::kSelected);
    if (row < 0) return;
    list_.DeleteRow(row, true);
    SetDirty(true);
}

void ProfileManagerModel::Apply() {
    // A list that never had links stores none; one that had them stores a text for every row.
    const std::vector<std::vector<std::u16string>> links = RowLinks();
    if (storedLinks_ || std::any_of(links.begin(), links.end(), [](const auto& names) { return !names.empty(); })) {
        WriteProgramLinks(ctx_.settings, links);
        storedLinks_ = true;
    }
    storeProfileList(ctx_, self_, Rows(), CheckedRow());
    SetDirty(false);
}

void ProfileManagerModel::CheckRow(int row) {
    if (row >= 0 && row < list_.RowCount()) list_.SetRowState(row, ui::kChecked);
    else list_.SetRowStates(ui::kChecked, ui::kNotChecked);
    SetDirty(false);
}

std::vector<ProfileRow> ProfileManagerModel::Rows() const {
    std::vector<ProfileRow> rows;
    for (int row = 0; row < list_.RowCount(); ++row)
        rows.push_back({list_.CellText(row, kManagerFolderColumn), list_.CellText(row, kManagerNameColumn)});
    return rows;
}

std::vector<std::vector<std::u16string>> ProfileManagerModel::RowLinks() const {
    std::vector<std::vector<std::u16string>> links;
    for (int row = 0; row < list_.RowCount(); ++row) {
        const auto index = static_cast<size_t>(list_.RowValue(row));
        links.push_back(index < links_.size() ? links_[index] : std::vector<std::u16string>{});
    }
    return links;
}

int ProfileManagerModel::CheckedRow() const noexcept { return list_.FindNext(-1, ui::kChecked); }

bool ProfileManagerModel::EditPrograms(int row, const std::u16string& text) {
    const auto index = static_cast<size_t>(list_.RowValue(row));
    if (index >= links_.size()) return false;
    std::vector<std::u16string> names = ParseProgramList(text);
    const std::u16string shown = ProgramListText(names);
    if (names != links_[index]) {
        links_[index] = std::move(names);
        SetDirty(true);
    }
    // The cell shows the names as they are stored, not as typed; the edit itself then changes
    // nothing more.
    if (shown != list_.CellText(row, kManagerProgramColumn)) list_.SetCellText(row, kManagerProgramColumn, shown);
    return false;
}

void ProfileManagerModel::SetDirty(bool dirty) {
    dirty_ = dirty;
    ui_.SetApplyEnabled(dirty);
}

void ProfileManagerModel::AppendRow(const Path& path, std::vector<std::u16string> links) {
    const ProfileRow parts = SplitProfilePath(path);
    const int row = list_.InsertRow(list_.RowCount(), u"");
    if (row < 0) return;
    list_.SetCellText(row, kManagerProgramColumn, ProgramListText(links));
    links_.push_back(std::move(links));
    list_.SetRowValue(row, static_cast<std::intptr_t>(links_.size() - 1));
    list_.SetCellText(row, kManagerNameColumn, parts.name);
    list_.SetCellText(row, kManagerFolderColumn, parts.folder);
}

} // namespace tw3
