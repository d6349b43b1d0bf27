// The end-to-end tests' helper:
//   e2e_helper mark FILE                         appends one line to FILE (the program a key starts)
//   e2e_helper alternate HWND MSG WP1 WP2 MS N   posts MSG to HWND N times, MS apart, with wParam
//                                                WP1 and WP2 in turn (profile switches under load)
#include <cstdio>
#include <cwchar>

#include "common/win32/winapi.h"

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
            if (!PostMessageW(window, msg, wp[i % 2], 0)) return 1;
            Sleep(period);
        }
        return 0;
    }
    std::fprintf(stderr, "usage: e2e_helper mark FILE | alternate HWND MSG WP1 WP2 MS N\n");
    return 2;
}
