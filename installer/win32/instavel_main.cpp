// Instavel.exe: no window, no message, exit code 0 whatever happened.
#include "installer/installer_core.h"
#include "installer/win32/installer_port_win32.h"
#include "installer/win32/winapi.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    try {
        tw3::installer::InstallerPortWin32 port;
        tw3::installer::RunInstaller(port);
    } catch (...) {
    }
    return 0;
}
