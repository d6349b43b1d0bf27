// SetupAid.exe: what the setup program and its uninstaller (NSIS scripts, 32-bit, elevated) need
// of Windows beyond what their script language reaches comfortably. No window; the exit code says
// the outcome:
//   SetupAid others          the number of client processes in other sessions (0: none)
//   SetupAid start PROGRAM   starts PROGRAM as the user at the desk through the desktop shell;
//                            0 when the shell took it, 1 when it could not be asked, 3 when it
//                            could not be asked and this process runs as another user than the
//                            one at the desk (then nothing may start it: it would run as that
//                            other user, an administrator)
//   SetupAid forget-user     deletes the profiles and settings of the user of this session;
//                            0 when done, 1 when something stayed
//   SetupAid restrict-folder FOLDER
//                            gives an install folder of its own (and what it holds) the rights of
//                            Program Files: administrators and SYSTEM full, users read and
//                            execute, nothing inherited; 0 when set, 1 when refused or failed
#include "common/win32/winapi.h"

#include <aclapi.h>
#include <exdisp.h>
#include <sddl.h>
#include <shellapi.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>
#include <tlhelp32.h>
#include <wtsapi32.h>

#include <string>
#include <vector>

#include "common/utf16.h"
#include "common/win32/owners.h"
#include "installer/setup_aid/setup_aid_core.h"

namespace tw3::setup_aid {
namespace {

std::u16string Text(const wchar_t* s) { return s ? FromWide(s) : u""; }

uint32_t OwnSession() {
    DWORD session = 0;
    return ProcessIdToSessionId(GetCurrentProcessId(), &session) ? session : 0;
}

// Every process with its session; a process the system will not tell us about keeps none.
std::vector<ProcessEntry> Snapshot() {
    std::vector<ProcessEntry> processes;
    const win32::UniqueFile snapshot{CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0)};
    if (!snapshot) return processes;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry)) {
        ProcessEntry p;
        p.pid = entry.th32ProcessID;
        p.exeName = Text(entry.szExeFile);
        DWORD session = 0;
        if (ProcessIdToSessionId(entry.th32ProcessID, &session)) p.session = session;
        processes.push_back(std::move(p));
    }
    return processes;
}

int Others() {
    const ClientSearch found = FindClients(Snapshot(), OwnSession());
    return static_cast<int>(found.elsewhere.size() > 100 ? 100 : found.elsewhere.size());
}

template <typename T>
struct ComPtr {
    T* p = nullptr;
    ~ComPtr() {
        if (p) p->Release();
    }
    T** operator&() { return &p; }
    T* operator->() const { return p; }
};

// The desktop shell of this session starts the program: it runs as the user who logged on here,
// whoever's credentials elevated us. The chain is the shell's own automation: the desktop's
// window in the shell windows, its browser, its view, the view's dispatch, the shell's.
bool StartThroughShell(const std::u16string& program, const std::u16string& folder) {
    ComPtr<IShellWindows> windows;
    if (FAILED(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                                reinterpret_cast<void**>(&windows))))
        return false;
    VARIANT empty;
    VariantInit(&empty);
    long hwnd = 0;
    ComPtr<IDispatch> desktop;
    if (windows->FindWindowSW(&empty, &empty, SWC_DESKTOP, &hwnd, SWFO_NEEDDISPATCH, &desktop) != S_OK || !desktop.p)
        return false;
    ComPtr<IServiceProvider> services;
    if (FAILED(desktop->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(&services)))) return false;
    ComPtr<IShellBrowser> browser;
    if (FAILED(services->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, reinterpret_cast<void**>(&browser))))
        return false;
    ComPtr<IShellView> view;
    if (FAILED(browser->QueryActiveShellView(&view))) return false;
    ComPtr<IDispatch> background;
    if (FAILED(view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, reinterpret_cast<void**>(&background))))
        return false;
    ComPtr<IShellFolderViewDual> folderView;
    if (FAILED(background->QueryInterface(IID_IShellFolderViewDual, reinterpret_cast<void**>(&folderView))))
        return false;
    ComPtr<IDispatch> application;
    if (FAILED(folderView->get_Application(&application))) return false;
    ComPtr<IShellDispatch2> shell;
    if (FAILED(application->QueryInterface(IID_IShellDispatch2, reinterpret_cast<void**>(&shell)))) return false;

    BSTR file = SysAllocString(AsWide(program.c_str()));
    VARIANT args, dir, verb, show;
    VariantInit(&args);
    VariantInit(&dir);
    VariantInit(&verb);
    VariantInit(&show);
    dir.vt = VT_BSTR;
    dir.bstrVal = SysAllocString(AsWide(folder.c_str()));
    verb.vt = VT_BSTR;
    verb.bstrVal = SysAllocString(L"open");
    show.vt = VT_I4;
    show.lVal = SW_SHOWNORMAL;
    const HRESULT hr = shell->ShellExecute(file, args, dir, verb, show);
    SysFreeString(file);
    VariantClear(&dir);
    VariantClear(&verb);
    return SUCCEEDED(hr);
}

std::u16string SidText(PSID sid) {
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return {};
    std::u16string s = Text(text);
    LocalFree(text);
    return s;
}

std::u16string ProcessUserSid() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
    const win32::UniqueHandle token{raw};
    std::vector<BYTE> buffer(256);
    DWORD needed = 0;
    if (!GetTokenInformation(token.Get(), TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &needed)) {
        buffer.resize(needed);
        if (!GetTokenInformation(token.Get(), TokenUser, buffer.data(), needed, &needed)) return {};
    }
    return SidText(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
}

std::u16string SessionText(uint32_t session, WTS_INFO_CLASS what) {
    wchar_t* text = nullptr;
    DWORD bytes = 0;
    if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, session, what, &text, &bytes) || !text) return {};
    std::u16string s = Text(text);
    WTSFreeMemory(text);
    return s;
}

// The user logged on in this session, who is the user at the desk even when an administrator's
// credentials elevated this process.
std::u16string SessionUserSid() {
    const uint32_t session = OwnSession();
    const std::u16string user = SessionText(session, WTSUserName);
    if (user.empty()) return {};
    const std::u16string account = SessionText(session, WTSDomainName) + u"\\" + user;
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof sid, domainSize = 256;
    wchar_t domain[256];
    SID_NAME_USE use{};
    if (!LookupAccountNameW(nullptr, AsWide(account.c_str()), sid, &sidSize, domain, &domainSize, &use)) return {};
    return SidText(sid);
}

int Start(const std::u16string& program) {
    const size_t slash = program.find_last_of(u'\\');
    if (slash == std::u16string::npos || GetFileAttributesW(AsWide(program.c_str())) == INVALID_FILE_ATTRIBUTES)
        return 1;
    bool started = false;
    if (SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        started = StartThroughShell(program, program.substr(0, slash));
        CoUninitialize();
    }
    if (started) return 0;
    const std::u16string desk = SessionUserSid(), own = ProcessUserSid();
    return !desk.empty() && !own.empty() && desk != own ? 3 : 1;
}

std::u16string RegistryText(HKEY root, const std::u16string& key, const wchar_t* name) {
    std::vector<wchar_t> text(1024, 0);
    DWORD bytes = static_cast<DWORD>((text.size() - 1) * sizeof(wchar_t));
    if (RegGetValueW(root, AsWide(key.c_str()), name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr,
                     text.data(), &bytes) != ERROR_SUCCESS)
        return {};
    return Text(text.data());
}

std::u16string Expanded(const std::u16string& text) {
    wchar_t out[MAX_PATH * 2] = {};
    const DWORD n = ExpandEnvironmentStringsW(AsWide(text.c_str()), out, MAX_PATH * 2);
    return n == 0 || n > MAX_PATH * 2 ? std::u16string{} : Text(out);
}

// Another user's Documents folder, from that user's own shell-folder settings and profile folder.
std::u16string DocumentsOf(const std::u16string& sid) {
    // The profile folder holds only machine-wide variables (%SystemDrive%), the same for everyone.
    const std::u16string profile = Expanded(
        RegistryText(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\" + sid,
                     L"ProfileImagePath"));
    if (profile.empty()) return {};
    const std::u16string shellFolders = sid + u"\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\";
    std::u16string stored = RegistryText(HKEY_USERS, shellFolders + u"User Shell Folders", L"Personal");
    if (stored.empty()) stored = RegistryText(HKEY_USERS, shellFolders + u"Shell Folders", L"Personal");
    if (stored.empty()) stored = u"%USERPROFILE%\\Documents";
    return ExpandUserFolder(stored, profile);
}

std::u16string OwnDocuments() {
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
    return Text(path);
}

bool DeleteProfiles(const std::u16string& documents) {
    if (documents.empty()) return false;
    const std::u16string folder = documents + u"\\" + kProfileFolder + u"\\";
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(AsWide((folder + u"*").c_str()), &found);
    if (search == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
    bool all = true;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const std::u16string name = Text(found.cFileName);
        if (IsProfileFile(name) && !DeleteFileW(AsWide((folder + name).c_str()))) all = false;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    // Only when empty: whatever else the user keeps there stays.
    RemoveDirectoryW(AsWide(folder.c_str()));
    return all;
}

bool DeleteSettings(HKEY root) {
    const LSTATUS e = RegDeleteTreeW(root, AsWide(kSettingsKey));
    if (e == ERROR_SUCCESS || e == ERROR_FILE_NOT_FOUND) {
        RegDeleteKeyW(root, AsWide(kSettingsKey));
        return true;
    }
    return false;
}

int ForgetUser() {
    const std::u16string own = ProcessUserSid();
    const std::u16string desk = SessionUserSid();
    // This process's own user (no over-the-shoulder elevation, or a session we cannot tell).
    if (desk.empty() || desk == own) {
        const bool files = DeleteProfiles(OwnDocuments());
        return files && DeleteSettings(HKEY_CURRENT_USER) ? 0 : 1;
    }
    const bool files = DeleteProfiles(DocumentsOf(desk));
    // The user is logged on, so the hive is loaded under HKEY_USERS.
    HKEY hive = nullptr;
    bool settings = false;
    if (RegOpenKeyExW(HKEY_USERS, AsWide(desk.c_str()), 0, KEY_ALL_ACCESS, &hive) == ERROR_SUCCESS) {
        const win32::UniqueRegKey owner{hive};
        settings = DeleteSettings(hive);
    }
    return files && settings ? 0 : 1;
}

std::u16string KnownFolder(int csidl) {
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
    return Text(path);
}

void EnablePrivilege(HANDLE token, const wchar_t* name) {
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid))
        AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
}

using TreeResetFunction = DWORD(WINAPI*)(LPWSTR, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID, PSID, PACL, PACL, BOOL,
                                         FN_PROGRESS, PROG_INVOKE_SETTING, PVOID);

// The owner is set too: the owner of a folder may always rewrite its rights, and a folder a user
// made before the install is that user's.
constexpr wchar_t kInstallFolderRights[] = L"O:BAD:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)";

int RestrictFolder(const std::u16string& folder) {
    std::vector<std::u16string> system = {KnownFolder(CSIDL_WINDOWS),        KnownFolder(CSIDL_SYSTEM),
                                          KnownFolder(CSIDL_PROGRAM_FILES),  KnownFolder(CSIDL_PROGRAM_FILESX86),
                                          KnownFolder(CSIDL_COMMON_APPDATA), KnownFolder(CSIDL_PROFILE)};
    // The users' profiles live beside this user's; every user's own is one too.
    const std::u16string profile = KnownFolder(CSIDL_PROFILE);
    const size_t slash = profile.find_last_of(u'\\');
    if (slash != std::u16string::npos) system.push_back(profile.substr(0, slash));
    const std::u16string profileList = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
    HKEY list = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, AsWide(profileList.c_str()), 0, KEY_READ, &list) == ERROR_SUCCESS) {
        const win32::UniqueRegKey owner{list};
        wchar_t name[256];
        for (DWORD i = 0;; ++i) {
            DWORD length = 256;
            if (RegEnumKeyExW(list, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            system.push_back(
                Expanded(RegistryText(HKEY_LOCAL_MACHINE, profileList + u"\\" + Text(name), L"ProfileImagePath")));
        }
    }
    const DWORD attributes = GetFileAttributesW(AsWide(folder.c_str()));
    if (!MayRestrictFolder(folder, system) || attributes == INVALID_FILE_ATTRIBUTES ||
        !(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return 1;

    HANDLE raw = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &raw)) {
        const win32::UniqueHandle token{raw};
        EnablePrivilege(token.Get(), SE_TAKE_OWNERSHIP_NAME);
        EnablePrivilege(token.Get(), SE_RESTORE_NAME);
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kInstallFolderRights, SDDL_REVISION_1, &descriptor,
                                                              nullptr))
        return 1;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    BOOL defaulted = FALSE, present = FALSE;
    DWORD e = ERROR_INVALID_SECURITY_DESCR;
    if (GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) &&
        GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) && present && owner) {
        std::u16string path = folder;
        const SECURITY_INFORMATION what =
            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;
        // What the folder holds already (a folder a user made, and filled, before the install)
        // loses its own rights and owner and takes the folder's; the call goes by name, as systems
        // without it (Wine) still set the folder's own and pass the rights on to what it holds.
        const HMODULE advapi = GetModuleHandleW(L"advapi32.dll");
        const auto treeReset = advapi ? reinterpret_cast<TreeResetFunction>(reinterpret_cast<void (*)()>(
                                            GetProcAddress(advapi, "TreeResetNamedSecurityInfoW")))
                                      : nullptr;
        e = treeReset ? treeReset(AsWide(path.data()), SE_FILE_OBJECT, what, owner, nullptr, dacl, nullptr, FALSE,
                                  nullptr, ProgressInvokeNever, nullptr)
                      : SetNamedSecurityInfoW(AsWide(path.data()), SE_FILE_OBJECT, what, owner, nullptr, dacl, nullptr);
    }
    LocalFree(descriptor);
    return e == ERROR_SUCCESS ? 0 : 1;
}

} // namespace
} // namespace tw3::setup_aid

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    try {
        int argc = 0;
        wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
        if (!argv) return 2;
        std::vector<std::u16string> args;
        for (int i = 1; i < argc; ++i) args.emplace_back(tw3::FromWide(argv[i]));
        LocalFree(argv);
        if (args.size() == 1 && args[0] == u"others") return tw3::setup_aid::Others();
        if (args.size() == 2 && args[0] == u"start") return tw3::setup_aid::Start(args[1]);
        if (args.size() == 1 && args[0] == u"forget-user") return tw3::setup_aid::ForgetUser();
        if (args.size() == 2 && args[0] == u"restrict-folder") return tw3::setup_aid::RestrictFolder(args[1]);
        return 2;
    } catch (...) {
        return 1;
    }
}
