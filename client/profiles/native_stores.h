// The real file system of the platform: Win32 (win32/file_system_win32.cpp) or POSIX
// (file_system_posix.cpp). The registry store is in win32/registry_settings_store.h.
#pragma once

#include "client/profiles/profile_ports.h"

namespace tw3 {

FileSystem& NativeFileSystem();

} // namespace tw3
