// SetupAid.exe's decisions, for the setup program and its uninstaller: which client processes a
// file replacement has to wait for, and where the profiles and settings of the user at the desk
// are when an administrator's credentials were given at the elevation prompt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw3::setup_aid {

inline constexpr char16_t kClientFileName[] = u"Tavvix_TW3.exe";
// The client's settings under the user's registry root, and its profile folder in Documents.
inline constexpr char16_t kSettingsKey[] = u"Software\\Tenwick3x_HB2700LX";
inline constexpr char16_t kProfileFolder[] = u"Vornel";

// One row of a process snapshot; the session is unknown when the system would not tell it.
struct ProcessEntry {
    uint32_t pid = 0;
    std::u16string exeName;
    std::optional<uint32_t> session;
};

struct ClientSearch {
    std::vector<uint32_t> here;      // in this session: "/Kill" reaches them
    std::vector<uint32_t> elsewhere; // other users' sessions, or a session we cannot tell
};

// The client's processes by their file name (any letter case). A client whose session is unknown
// counts as another session's: nothing of ours can end it, and its open files would stop the copy.
ClientSearch FindClients(const std::vector<ProcessEntry>& processes, uint32_t ownSession,
                         std::u16string_view clientName = kClientFileName);

// A user's folder as the registry keeps it ("%USERPROFILE%\Documents") with that user's profile
// folder put in; empty when the text names any other variable (it would be this process's) or
// ends up relative.
std::u16string ExpandUserFolder(std::u16string_view stored, std::u16string_view userProfile);

// The files the uninstaller takes when asked to: profiles and the copies the client keeps of them
// ("x.tw3", its backups "x.tw3.bak", "x.tw3.2.bak", ..., "x.tw3.~..." left by a stopped save).
bool IsProfileFile(std::u16string_view fileName) noexcept;

// Whether an install folder may have its rights replaced by the install's own (administrators and
// SYSTEM full, users read and execute): an absolute folder that is no drive or share root and
// neither is nor holds one of the system's folders (Windows, Program Files, the users' profiles).
bool MayRestrictFolder(std::u16string_view folder, const std::vector<std::u16string>& systemFolders);

} // namespace tw3::setup_aid
