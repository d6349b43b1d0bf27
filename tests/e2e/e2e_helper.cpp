// The end-to-end tests' helper:
//   e2e_helper mark FILE                         appends one line to FILE (the program a key starts)
//   e2e_helper alternate HWND MSG WP1 WP2 MS N   sends MSG to HWND N times, with wParam WP1 and WP2
//                                                in turn, MS after each was handled (profile switches
//                                                under load that never pile up in the window's queue)
//   e2e_helper box TEXT MS                       waits up to MS for a message box showing TEXT, of
//                                                any owner and thread, and prints its handle
#include <cstdio>
#include <cwchar>
#include <string>

#include "common/win32/winapi.h"

namespace {

struct BoxSearch {
    const wchar_t* text;
    HWND found = nullptr;
};

BOOL CALLBACK MatchBox(HWND window, LPARAM param) noexcept {
    auto& s = *reinterpret_cast<BoxSearch*>(param);
    wchar_t cls[16] = {};
    GetClassNameW(window, cls, 16);
    const HWND label = GetDlgItem(window, 0xFFFF); // a message box's text
    if (std::wcscmp(cls, L"#32770") != 0 || !IsWindowVisible(window) || !label) return TRUE;
    wchar_t text[512] = {};
    SendMessageW(label, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
    if (std::wcscmp(text, s.text) != 0) return TRUE;
    s.found = window;
    return FALSE;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && std::wcscmp(argv[1], L"mark") == 0) {
        FILE* f = _wfopen(argv[2], L"a");
        if (!f) return 1;
        std::fprintf(f, "started %lu\n", GetCurrentProcessId());
        std::fclose(f);
        return 0;
    }
    if (argc == 8 && std::wcscmp(argv[1], L"alternate") == 0) {
        const auto window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::wcstoull(argv[2], nullptr, 16)));
        const auto msg = static_cast<UINT>(std::wcstoul(argv[3], nullptr, 0));
        const WPARAM wp[2] = {std::wcstoul(argv[4], nullptr, 0), std::wcstoul(argv[5], nullptr, 0)};
        const DWORD period = std::wcstoul(argv[6], nullptr, 0);
        const unsigned long count = std::wcstoul(argv[7], nullptr, 0);
        for (unsigned long i = 0; i < count; ++i) {
            DWORD_PTR result = 0;
            if (!SendMessageTimeoutW(window, msg, wp[i % 2], 0, SMTO_NORMAL, 10000, &result)) return 1;
            Sleep(period);
        }
        return 0;
    }
    if (argc == 4 && std::wcscmp(argv[1], L"box") == 0) {
        BoxSearch search{argv[2]};
        const DWORD deadline = GetTickCount() + std::wcstoul(argv[3], nullptr, 0);
        for (;;) {
            EnumWindows(MatchBox, reinterpret_cast<LPARAM>(&search));
            if (search.found) {
                std::printf("%llx\n", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(search.found)));
                return 0;
            }
            if (static_cast<LONG>(deadline - GetTickCount()) <= 0) return 1;
            Sleep(50);
        }
    }
    std::fprintf(stderr, "usage: e2e_helper mark FILE | alternate HWND MSG WP1 WP2 MS N | box TEXT MS\n");
    return 2;
}
