// Started by the Kemdo test: writes its arguments after the first, one per line, and then its
// working folder into the file named by its first argument.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 1;
    FILE* f = _wfopen(argv[1], L"w, ccs=UTF-8");
    if (!f) return 2;
    for (int i = 2; i < argc; ++i) fwprintf(f, L"arg %ls\n", argv[i]);
    wchar_t cwd[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, cwd);
    fwprintf(f, L"cwd %ls\n", cwd);
    fclose(f);
    return 0;
}
