// Profiles that follow the program in front. A profile can be linked to program file names
// ("game.exe;tool.exe", one settings value per profile beside its path). While a window of a
// linked program is in front, that profile is the active one; when it leaves, the profile the
// user chose comes back. The automatic choice is never stored: the settings keep the user's
// choice, so an end of the client in the middle of a game loses nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/profiles/profile_list.h"
#include "client/profiles/profile_ports.h"

namespace tw3 {

// "PROGRAM" and the 1-based position with at least two digits, as for the paths.
std::u16string ProgramValueName(long long position);

// The most names one profile links: what a person can type into the list's cell (100
// characters). A stored list is read up to that many names; the rest reads as absent.
inline constexpr size_t kProgramNamesMax = 50;
// The names of a "a.exe; b.exe" text: each cut at ";", blanks around it dropped, only the file
// name kept (a folder typed in front of it is dropped), empty and repeated names dropped; at most
// kProgramNamesMax of them.
std::vector<std::u16string> ParseProgramList(std::u16string_view text);
// The names joined with ";" as they are stored and shown.
std::u16string ProgramListText(const std::vector<std::u16string>& names);
// File names compare as Windows compares them: without regard to the case of letters.
bool SameProgramName(std::u16string_view a, std::u16string_view b) noexcept;
// The file name of a full image path ("C:\Games\Game.exe" -> "Game.exe").
std::u16string ProgramFileName(std::u16string_view path);

// Said after the name of a profile that the program in front chose.
inline constexpr char16_t kAutomaticMark[] = u" (自动)";
// Marks the checked item, the active name and the tooltip of a menu built while the profile in
// effect is the automatic choice.
void ShowAutomaticChoice(ProfileMenu& menu);

// The linked names of the first `count` profiles, as stored.
std::vector<std::vector<std::u16string>> ReadProgramLinks(SettingsStore& settings, int count);
// Stores one text per row; a row without names stores an empty text, so that a list shortened
// and grown again does not revive an old link at that position.
void WriteProgramLinks(SettingsStore& settings, const std::vector<std::vector<std::u16string>>& links);

// The settings as the profile core sees them while a profile is chosen by the program in front:
// "ACTIVE" reads as the automatic choice, and anything that writes "ACTIVE" (the user's quick
// switch, the manager's Apply) is the user's choice again and ends the automatic one.
class FollowingSettings final : public SettingsStore {
public:
    explicit FollowingSettings(SettingsStore& stored) : stored_(stored) {}
    std::optional<std::u16string> ReadString(std::u16string_view name) override;
    bool WriteString(std::u16string_view name, std::u16string_view value) override;

    void SetAutomatic(std::optional<int> index) { automatic_ = index; }
    std::optional<int> Automatic() const { return automatic_; }
    // Counts the user's choices, so that a follower can tell one was made since it last looked.
    unsigned UserChoices() const { return userChoices_; }
    SettingsStore& Stored() { return stored_; }

private:
    SettingsStore& stored_;
    std::optional<int> automatic_;
    unsigned userChoices_ = 0;
};

// The user's own choice ("ACTIVE" as stored) and, while the program in front chose a profile,
// that one. Through the following view both; through a plain store the stored choice alone.
struct ActiveChoices {
    int user = -1;
    std::optional<int> automatic;
};
ActiveChoices ReadActiveChoices(SettingsStore& settings);

// What the follower needs of the client.
class FollowerPort {
public:
    virtual ~FollowerPort() = default;
    // A switch waits while a macro plays, a configuration dialog is open or an Apply is pending.
    virtual bool CanSwitch() = 0;
    // Loads the profile the settings now name as active and rebuilds the profile menu.
    virtual void LoadActive() = 0;
};

class ProgramFollower {
public:
    ProgramFollower(FollowingSettings& settings, FollowerPort& port) : settings_(settings), port_(port) {}

    // Reads the links again (after the manager stored the list).
    void ReloadLinks();
    void SetLinks(std::vector<std::vector<std::u16string>> links) { links_ = std::move(links); }

    // A window of the program with this image file name came to the front. Windows of the client
    // itself are left out: opening its menu or window must not take the profile away from the
    // program the user is editing it for.
    void OnForeground(std::u16string_view programName, bool ownProcess);
    // What kept a switch waiting has ended: tries the waiting one again.
    void Retry();
    // Pausing brings the user's profile back and follows nothing until resumed.
    void SetPaused(bool paused);
    bool Paused() const { return paused_; }
    // The profile the program in front asks for, nullopt for the user's own; and whether a switch
    // to it is still waiting.
    std::optional<int> Wanted() const { return wanted_; }
    bool Waiting() const { return Target() != settings_.Automatic(); }

private:
    std::optional<int> LinkedProfile(std::u16string_view programName) const;
    // A choice of the user (quick switch, manager) holds until the program in front changes.
    void NoteUserChoice();
    std::optional<int> Target() const;
    void Settle();

    FollowingSettings& settings_;
    FollowerPort& port_;
    std::vector<std::vector<std::u16string>> links_;
    std::u16string front_;
    std::optional<int> wanted_;
    bool paused_ = false;
    unsigned seenChoices_ = 0;
};

} // namespace tw3
