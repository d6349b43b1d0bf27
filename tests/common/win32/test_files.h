// Helpers of the Windows tests and their stand-in programs and libraries: the folder a module was
// loaded from, and file names in UTF-8 for the C++ streams.
#pragma once

#include "common/win32/winapi.h"

#include <string>

namespace tw3::test {

// The folder of `module` (nullptr: the program itself), ending in a backslash.
inline std::wstring ModuleFolder(HMODULE module = nullptr) {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    const std::wstring s(path, n);
    return s.substr(0, s.find_last_of(L'\\') + 1);
}

// The module that holds `address`: a stand-in library finds its own folder with it.
inline HMODULE ModuleOf(const void* address) {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCWSTR>(address), &module);
    return module;
}

inline std::string Utf8(const std::wstring& w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string s(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, s.data(), n, nullptr, nullptr);
    s.resize(n - 1);
    return s;
}

} // namespace tw3::test
