#include "client/profiles/program_follower.h"

#include <algorithm>

#include "client/profiles/profile_list.h"

namespace tw3 {

namespace {

constexpr std::u16string_view kActiveValue = u"ACTIVE";
constexpr std::u16string_view kBlanks = u" \t\r\n\u3000";

char16_t FoldCase(char16_t c) noexcept {
    // Windows folds letters beyond ASCII too; the Latin-1 and Greek/Cyrillic blocks cover the
    // program names users type, and other scripts have no case.
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<char16_t>(c + 0x20);
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return static_cast<char16_t>(c + 0x20);
    if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 0x20);
    if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 0x50);
    return c;
}

std::u16string_view Trim(std::u16string_view text) {
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::u16string_view::npos) return {};
    const size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

} // namespace

std::u16string ProgramValueName(long long position) {
    std::u16string digits = DecimalText(position);
    // Pads but never cuts: 3 gives PROGRAM03, 100 gives PROGRAM100.
    if (digits.size() < 2) digits.insert(0, 2 - digits.size(), u'0');
    return u"PROGRAM" + digits;
}

bool SameProgramName(std::u16string_view a, std::u16string_view b) noexcept {
    // Folding maps one unit to one unit, so names of different length cannot match.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    return true;
}

std::u16string ProgramFileName(std::u16string_view path) {
    const size_t slash = path.find_last_of(u"\\/");
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

std::vector<std::u16string> ParseProgramList(std::u16string_view text) {
    std::vector<std::u16string> names;
    // Bounded, so each name is compared with at most kProgramNamesMax others: one pass over a
    // stored text of any length.
    while (names.size() < kProgramNamesMax) {
        const size_t cut = text.find(u';');
        const std::u16string file = ProgramFileName(Trim(text.substr(0, cut)));
        std::u16string name(Trim(file));
        bool repeated = false;
        for (const auto& known : names) repeated = repeated || SameProgramName(known, name);
        if (!name.empty() && !repeated) names.push_back(std::move(name));
        if (cut == std::u16string_view::npos) break;
        text.remove_prefix(cut + 1);
    }
    return names;
}

std::u16string ProgramListText(const std::vector<std::u16string>& names) {
    std::u16string text;
    for (const auto& name : names) {
        if (!text.empty()) text += u';';
        text += name;
    }
    return text;
}

std::vector<std::vector<std::u16string>> ReadProgramLinks(SettingsStore& settings, int count) {
    std::vector<std::vector<std::u16string>> links(static_cast<size_t>(std::clamp(count, 0, kProfileCountMax)));
    for (size_t i = 0; i < links.size(); ++i) {
        if (auto text = settings.ReadString(ProgramValueName(static_cast<long long>(i) + 1)))
            links[i] = ParseProgramList(*text);
    }
    return links;
}

void WriteProgramLinks(SettingsStore& settings, const std::vector<std::vector<std::u16string>>& links) {
    for (size_t i = 0; i < links.size(); ++i)
        settings.WriteString(ProgramValueName(static_cast<long long>(i) + 1), ProgramListText(links[i]));
}

void ShowAutomaticChoice(ProfileMenu& menu) {
    if (menu.checkedPosition < 0) return;
    menu.items[static_cast<size_t>(menu.checkedPosition)].text += kAutomaticMark;
    menu.activeName += kAutomaticMark;
    menu.tooltip += kAutomaticMark;
}

std::optional<std::u16string> FollowingSettings::ReadString(std::u16string_view name) {
    if (automatic_ && name == kActiveValue) return DecimalText(*automatic_);
    return stored_.ReadString(name);
}

bool FollowingSettings::WriteString(std::u16string_view name, std::u16string_view value) {
    if (name == kActiveValue) {
        // Dropped before the write and whether or not it succeeds, so ACTIVE then reads from the
        // store.
        automatic_.reset();
        ++userChoices_;
    }
    return stored_.WriteString(name, value);
}

ActiveChoices ReadActiveChoices(SettingsStore& settings) {
    if (auto* following = dynamic_cast<FollowingSettings*>(&settings))
        return {activeProfileIndex(following->Stored()), following->Automatic()};
    return {activeProfileIndex(settings), std::nullopt};
}

void ProgramFollower::ReloadLinks() { links_ = ReadProgramLinks(settings_.Stored(), profileCount(settings_.Stored())); }

std::optional<int> ProgramFollower::LinkedProfile(std::u16string_view programName) const {
    // When several profiles link the same program, the lowest index wins.
    for (size_t i = 0; i < links_.size(); ++i)
        for (const auto& name : links_[i])
            if (SameProgramName(name, programName)) return static_cast<int>(i);
    return std::nullopt;
}

void ProgramFollower::NoteUserChoice() {
    if (settings_.UserChoices() == seenChoices_) return;
    seenChoices_ = settings_.UserChoices();
    wanted_.reset();
}

std::optional<int> ProgramFollower::Target() const {
    if (paused_ || !wanted_) return std::nullopt;
    // The user's own choice needs no automatic switch, and is not shown as one.
    if (*wanted_ == activeProfileIndex(settings_.Stored())) return std::nullopt;
    return wanted_;
}

void ProgramFollower::Settle() {
    const std::optional<int> target = Target();
    if (target == settings_.Automatic()) return;
    // Nothing has changed yet, so Waiting() stays true.
    if (!port_.CanSwitch()) return; // tried again by Retry
    // Set before LoadActive, which loads whatever profile the settings name at that moment.
    settings_.SetAutomatic(target);
    port_.LoadActive();
}

void ProgramFollower::OnForeground(std::u16string_view programName, bool ownProcess) {
    NoteUserChoice();
    if (ownProcess) return;
    // Another window of the same program does not repeat the lookup, which would bring back a
    // wanted_ that the user's choice had cleared.
    if (SameProgramName(programName, front_) && !front_.empty()) return Settle();
    front_.assign(programName);
    wanted_ = LinkedProfile(programName);
    Settle();
}

void ProgramFollower::Retry() {
    NoteUserChoice();
    Settle();
}

void ProgramFollower::SetPaused(bool paused) {
    NoteUserChoice();
    // wanted_ is kept and OnForeground still updates it during a pause, so resuming settles on the
    // program in front by then.
    paused_ = paused;
    Settle();
}

} // namespace tw3
