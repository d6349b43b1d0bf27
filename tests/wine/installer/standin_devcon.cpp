// Stands in for devcon.exe: appends one line per run to devcon_log.txt beside itself, naming
// itself, its arguments and its working folder. With devcon_hold.txt beside it, it first writes
// "waiting" and stays until devcon_release.txt appears (at most 60 s).
#include "tests/common/win32/test_files.h"

#include <cstdio>
#include <string>

namespace {

std::wstring Folder() { return tw3::test::ModuleFolder(); }

void Append(const std::wstring& file, const std::wstring& line) {
    HANDLE h = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    const std::string utf8 = tw3::test::Utf8(line + L"\n");
    DWORD written = 0;
    WriteFile(h, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    CloseHandle(h);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring folder = Folder();
    const std::wstring log = folder + L"devcon_log.txt";
    if (GetFileAttributesW((folder + L"devcon_hold.txt").c_str()) != INVALID_FILE_ATTRIBUTES) {
        Append(log, L"waiting");
        for (int i = 0; i < 1200; ++i) {
            if (GetFileAttributesW((folder + L"devcon_release.txt").c_str()) != INVALID_FILE_ATTRIBUTES) break;
            Sleep(50);
        }
    }
    wchar_t self[MAX_PATH], cwd[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    GetCurrentDirectoryW(MAX_PATH, cwd);
    std::wstring line = L"run ";
    line += self;
    for (int i = 1; i < argc; ++i) line += std::wstring(L" |") + argv[i] + L"|";
    line += std::wstring(L" cwd ") + cwd;
    Append(log, line);
    return 0;
}
