// Arbitrary bytes as a profile file: validate, read and save them, and as JSON, import them.
// Whatever the reader makes of a file must save as a valid file that reads back to the same
// bytes, its editable form must import to the same form, and any JSON that imports must describe
// a valid file.
#include <cstdlib>
#include <cstring>

#include "client/profiles/profile_store.h"
#include "tests/fakes/memory_stores.h"
#include "tools/tw3prof/profile_json.h"

using namespace tw3;

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryFileSystem fs;
    SilentPrompts prompts;
    fs.files[u"in.tw3"].assign(data, data + size);
    const int valid = validateProfileFile(fs, prompts, u"in.tw3");
    Check(valid == 0 || valid == 1);

    EditingProfile profile;
    const bool read = readProfileFile(fs, u"in.tw3", profile);
    Check(profile.Block() != nullptr);
    if (valid == 1) Check(read);

    const std::vector<uint8_t> saved = SerializeProfile(profile, 0);
    Check(WriteFileAtomically(fs, u"out.tw3", saved.data(), saved.size()));
    Check(validateProfileFile(fs, prompts, u"out.tw3") == 1);
    EditingProfile again;
    Check(readProfileFile(fs, u"out.tw3", again));
    Check(SerializeProfile(again, 0) == saved);

    // The editable form leaves out what has no meaning (steps beyond the count, bytes after a
    // name's terminator), so it is the form that must survive an import, not every byte.
    std::vector<uint8_t> imported;
    std::string error;
    const std::string form = ExportProfileJson(again);
    if (ImportProfileJson(form, imported, error)) {
        fs.files[u"form.tw3"] = imported;
        EditingProfile fromForm;
        Check(readProfileFile(fs, u"form.tw3", fromForm));
        Check(ExportProfileJson(fromForm) == form);
    }

    if (ImportProfileJson(std::string_view(reinterpret_cast<const char*>(data), size), imported, error)) {
        fs.files[u"json.tw3"] = imported;
        Check(validateProfileFile(fs, prompts, u"json.tw3") == 1);
    }
    return 0;
}
