#include "installer/win32/installer_port_win32.h"

#include <vector>

#include "common/client_names.h"
#include "common/function_table.h"
#include "common/protocol.h"
#include "common/utf16.h"
#include "common/win32/owners.h"
#include "installer/win32/winapi.h"

namespace tw3::installer {
namespace {

std::u16string WithBackslash(std::u16string folder) {
    if (!folder.empty() && folder.back() != u'\\') folder += u'\\';
    return folder;
}

} // namespace

bool InstallerPortWin32::AcquireSingleInstance() {
    if (win32::UniqueHandle other{OpenMutexW(MUTEX_ALL_ACCESS, FALSE, AsWide(kInstallerMutexName))}) return false;
    // Kept open until the process ends. Two installers started together may both miss the other's
    // mutex above; the one whose create finds it already there leaves.
    win32::NamedObject mine = win32::CreateNamedMutex(AsWide(kInstallerMutexName), true);
    const bool first = mine.Created();
    static_cast<void>(mine.handle.Release());
    return first;
}

std::u16string InstallerPortWin32::OwnFolder() {
    std::vector<wchar_t> path(32768);
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0 || n >= path.size()) return {};
    std::u16string full = FromWide(path.data());
    const size_t slash = full.find_last_of(u'\\');
    if (slash == std::u16string::npos) return {};
    return full.substr(0, slash + 1);
}

std::u16string InstallerPortWin32::SystemFolder() {
    wchar_t path[MAX_PATH + 1];
    const UINT n = GetSystemDirectoryW(path, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) return {};
    return WithBackslash(FromWide(path));
}

bool InstallerPortWin32::LoadCrelink(const std::u16string& path, CrelinkFunctions& f) {
    // By full path; what the library itself imports is looked for beside it first.
    win32::UniqueModule library{LoadLibraryExW(AsWide(path.c_str()), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)};
    if (!library) return false;
    // The functions a run calls; a library without one of them is not the one we ship.
    if (!BindFunctions(win32::ExportsOf(library.Get()), Named{"Init", f.Init}, Named{"End", f.End},
                       Named{"RequestWriteOne", f.RequestWriteOne},
                       Named{"RequestGetDeviceCount", f.RequestGetDeviceCount}))
        return false;
    // Loaded until the process ends: the run never unloads it.
    (void)library.Release();
    return true;
}

bool InstallerPortWin32::RunAndWait(const std::u16string& program, const std::u16string& parameters,
                                    const std::u16string& folder) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = AsWide(program.c_str());
    info.lpParameters = AsWide(parameters.c_str());
    info.lpDirectory = AsWide(folder.c_str());
    info.nShow = SW_HIDE;
    if (!ShellExecuteExW(&info)) return false;
    const win32::UniqueHandle process{info.hProcess};
    if (process) WaitForSingleObject(process.Get(), INFINITE);
    return true;
}

} // namespace tw3::installer
