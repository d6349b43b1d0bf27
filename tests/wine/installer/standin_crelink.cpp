// Stands in for Crelink.dll: the device count comes from standin_count.txt beside the library
// (0 when there is none), and every call is appended to crelink_calls.txt there.
#include <cstdio>
#include <string>

#include "common/checksum.h"
#include "common/crelink_api.h"
#include "common/protocol.h"
#include "tests/common/win32/test_files.h"

namespace {

// Answers the library's exported calls without a device, so a test sets the count in one text file
// and reads the calls from another. Folder looks up the module that holds its own static variable,
// which gives this library's folder rather than the program's.
std::wstring Folder() {
    static const char here = 0;
    return tw3::test::ModuleFolder(tw3::test::ModuleOf(&here));
}

// Closing the file after each line keeps the log complete however the program ends later.
void Record(const char* text) {
    FILE* f = _wfopen((Folder() + L"crelink_calls.txt").c_str(), L"a");
    if (!f) return;
    fprintf(f, "%s\n", text);
    fclose(f);
}

} // namespace

extern "C" {

int TW3_STDCALL Init(uint32_t tag) {
    char line[32];
    snprintf(line, sizeof line, "Init %u", tag);
    Record(line);
    return 1;
}

int TW3_STDCALL End(uint32_t) {
    Record("End");
    return 1;
}

int TW3_STDCALL RequestWriteOne(const tw3::DeviceSelector*, uint32_t, uint32_t, const uint8_t*, uint32_t, uint32_t,
                                uint32_t) {
    Record("RequestWriteOne");
    return 1;
}

int TW3_STDCALL RequestGetDeviceCount(const tw3::DeviceSelector* s, uint32_t a, uint32_t b, uint32_t check, uint32_t) {
    // A wrong selector or check changes the logged line, not the returned count, so the mistake
    // shows when a test compares the log.
    const bool selectorOk = memcmp(s, &tw3::kSelectorVirtualCount, sizeof *s) == 0;
    const bool checkOk = check == tw3::CrelinkCheckSum(*s, a, b);
    Record(selectorOk && checkOk ? "Count" : "Count with a wrong selector or check");
    int count = 0;
    if (FILE* f = _wfopen((Folder() + L"standin_count.txt").c_str(), L"r")) {
        if (fscanf(f, "%d", &count) != 1) count = 0;
        fclose(f);
    }
    return count;
}

} // extern "C"
