#include "client/engine/win32/libraries.h"

#include <string>

#include "common/utf16.h"
#include "common/win32/owners.h"
#include "common/win32/winapi.h"

namespace tw3::engine {

namespace {
HMODULE ToModule(LibraryPort::Module m) { return reinterpret_cast<HMODULE>(m); }
} // namespace

LibraryPort::Module Win32Libraries::Load(std::u16string_view fullPath) noexcept {
    const std::u16string path(fullPath);
    // By full path, and the library's own dependencies from its folder, never the search path.
    // The core holds the module as a number until it hands it back to Unload.
    win32::UniqueModule module(LoadLibraryExW(AsWide(path.c_str()), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    return reinterpret_cast<Module>(module.Release());
}

void* Win32Libraries::Find(Module module, const char* name) noexcept {
    return win32::ExportsOf(ToModule(module))(name);
}

void Win32Libraries::Unload(Module module) noexcept {
    // Taken back from the core by its owner, which frees it.
    win32::UniqueModule owned(ToModule(module));
}

std::u16string Win32Libraries::ProgramFolder() {
    wchar_t path[MAX_PATH + 1];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) return u"";
    std::u16string full(FromWide(path), n);
    return full.substr(0, full.find_last_of(u'\\') + 1);
}

std::u16string Win32Libraries::SystemFolder() {
    wchar_t path[MAX_PATH];
    const UINT n = GetSystemDirectoryW(path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return u"";
    return std::u16string(FromWide(path), n) + u"\\";
}

} // namespace tw3::engine
