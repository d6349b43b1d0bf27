// Profile file commands: new, validate, dump, export and import.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "client/profiles/native_stores.h"
#include "client/profiles/profile_store.h"
#include "common/utf16.h"
#include "tools/tw3prof/profile_json.h"
#include "tools/tw3prof/tool.h"

namespace tw3::prof {
namespace {

Path PathArgument(const std::string& utf8) { return Utf8ToUtf16(utf8); }

void Arguments(const std::vector<std::string>& args, size_t count, const char* usage) {
    if (args.size() != count) throw UsageError{std::string("usage: tw3prof ") + usage};
    for (const std::string& a : args) {
        if (a.rfind("--", 0) == 0) throw UsageError{"unknown option '" + a + "'"};
    }
}

// The whole file as it lies on the disk, or its first `max` + 1 bytes when it is longer; false
// when it cannot be read.
bool ReadWholeFile(const std::string& utf8Path, std::vector<uint8_t>& out, size_t max = SIZE_MAX - 1) {
#if defined(_WIN32)
    FILE* f = _wfopen(AsWide(Utf8ToUtf16(utf8Path).c_str()), L"rb");
#else
    FILE* f = std::fopen(utf8Path.c_str(), "rb");
#endif
    if (!f) return false;
    out.clear();
    uint8_t buffer[65536];
    size_t n;
    while (out.size() <= max && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        out.insert(out.end(), buffer, buffer + std::min(n, max + 1 - out.size()));
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Loads a file that passes the validator; exits 1 with the reason otherwise. The file is only
// read, so read-only files and media work, and it is parsed from the very bytes judged valid.
bool LoadValid(const std::string& file, EditingProfile& profile) {
    SilentPrompts prompts;
    ProfileCheck why = ProfileCheck::Valid;
    ValidatedBytes bytes;
    const int result =
        validateProfileFile(NativeFileSystem(), prompts, PathArgument(file), &why, &bytes, OpenMode::ForReading);
    if (result != kProfileValid) {
        PrintError("tw3prof: " + file + ": not a valid profile (" + ProfileCheckText(why) + ")");
        return false;
    }
    if (!ParseProfileBytes(bytes.data.get(), bytes.size, profile)) {
        PrintError("tw3prof: " + file + ": cannot be read");
        return false;
    }
    return true;
}

int NewCommand(const std::vector<std::string>& args) {
    Arguments(args, 1, "new FILE");
    if (!writeDefaultProfile(NativeFileSystem(), PathArgument(args[0]), 0)) {
        PrintError("tw3prof: " + args[0] + ": cannot be written");
        return 1;
    }
    return 0;
}

int ValidateCommand(const std::vector<std::string>& args) {
    Arguments(args, 1, "validate FILE");
    SilentPrompts prompts;
    ProfileCheck why = ProfileCheck::Valid;
    ValidatedBytes bytes;
    const int result =
        validateProfileFile(NativeFileSystem(), prompts, PathArgument(args[0]), &why, &bytes, OpenMode::ForReading);
    std::string line = std::to_string(result) + " " + ProfileCheckText(why);
    // Such a file loads with what is there; the user should know that the rest is gone.
    if (const uint64_t missing = MissingBytes(bytes)) {
        line += " (cut short: " + std::to_string(missing) + " of the " + std::to_string(bytes.size + missing) +
                " bytes its header declares are missing)";
    }
    PrintLine(line);
    return result == kProfileValid ? 0 : 1;
}

int DumpCommand(const std::vector<std::string>& args) {
    Arguments(args, 1, "dump FILE");
    EditingProfile profile;
    if (!LoadValid(args[0], profile)) return 1;
    Print(DumpProfileJson(profile));
    return 0;
}

int ExportCommand(const std::vector<std::string>& args) {
    Arguments(args, 1, "export FILE");
    EditingProfile profile;
    if (!LoadValid(args[0], profile)) return 1;
    const std::string json = ExportProfileJson(profile);
    // Only a form that gives back this very file is handed out.
    std::vector<uint8_t> original, rebuilt;
    std::string error;
    if (!ReadWholeFile(args[0], original)) {
        PrintError("tw3prof: " + args[0] + ": cannot be read");
        return 1;
    }
    if (!ImportProfileJson(json, rebuilt, error)) {
        PrintError("tw3prof: " + args[0] + ": holds values the editable form refuses (" + error + ")");
        return 1;
    }
    if (rebuilt != original) {
        size_t at = 0;
        while (at < original.size() && at < rebuilt.size() && original[at] == rebuilt[at]) ++at;
        PrintError("tw3prof: " + args[0] + ": holds bytes the editable form does not carry (first at offset " +
                   std::to_string(at) + ")");
        return 1;
    }
    Print(json);
    return 0;
}

int ImportCommand(const std::vector<std::string>& args) {
    Arguments(args, 2, "import JSON FILE");
    std::vector<uint8_t> text;
    // A form past the cap is refused by the import; reading stops just past it, so that no input
    // (a device, a pipe) is read without end.
    if (!ReadWholeFile(args[0], text, kImportTextMax)) throw UsageError{args[0] + ": cannot be read"};
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ImportProfileJson(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), bytes, error)) {
        throw UsageError{args[0] + ": " + error};
    }
    if (!WriteFileAtomically(NativeFileSystem(), PathArgument(args[1]), bytes.data(), bytes.size())) {
        PrintError("tw3prof: " + args[1] + ": cannot be written");
        return 1;
    }
    return 0;
}

const Registration kNew{{"new", "new FILE                                   write a default profile", NewCommand}};
const Registration kValidate{
    {"validate", "validate FILE                              1, 0, -2 or -3 and the reason", ValidateCommand}};
const Registration kDump{
    {"dump", "dump FILE                                  every field of a profile as JSON", DumpCommand}};
const Registration kExport{
    {"export", "export FILE                                a profile as editable JSON", ExportCommand}};
const Registration kImport{
    {"import", "import JSON FILE                           write the profile a JSON form describes", ImportCommand}};

} // namespace
} // namespace tw3::prof
