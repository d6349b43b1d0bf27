// The JSON forms of the largest profile (largest_profile.h) and imports of hostile texts: how long each takes and how
// large the forms are.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/bench/profiles/largest_profile.h"
#include "tools/tw3prof/profile_json.h"

using namespace tw3;

namespace {

// Exports the largest profile to JSON and imports it back, then feeds the importer texts built to
// be costly: very many members, repeated members, huge arrays, and lengths just under and just
// over its cap. Each text is complete before its clock starts, so building it is not part of the
// time.
double Ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

void Hostile(const char* label, const std::string& json) {
    std::vector<uint8_t> bytes;
    std::string error;
    const auto t0 = std::chrono::steady_clock::now();
    // The import may fail here without ending the benchmark: the outcome is printed beside the
    // time, with the error cut to 60 characters.
    const bool ok = ImportProfileJson(json, bytes, error);
    std::printf("import %-42s %9zu bytes: %8.1f ms, %s\n", label, json.size(), Ms(t0),
                ok ? "imported" : error.substr(0, 60).c_str());
}

} // namespace

int main() {
    EditingProfile largest;
    bench::FillLargestProfile(largest);
    auto t0 = std::chrono::steady_clock::now();
    const std::string form = ExportProfileJson(largest);
    std::printf("export of the largest profile: %zu bytes of JSON in %.1f ms\n", form.size(), Ms(t0));
    std::vector<uint8_t> bytes;
    std::string error;
    t0 = std::chrono::steady_clock::now();
    const bool ok = ImportProfileJson(form, bytes, error);
    std::printf("import of it: %zu bytes of profile in %.1f ms%s\n", bytes.size(), Ms(t0), ok ? "" : error.c_str());

    // Left without its closing brace so that members can be appended; the call adds the end. The
    // names m0 to m199999 are all different, unlike the next text, which repeats one name inside a
    // single binding.
    std::string members = "{\"bindings\": []";
    for (int i = 0; i < 200000; ++i) members += ", \"m" + std::to_string(i) + "\": 0";
    Hostile("200,000 members", members + "}");
    std::string nested = "{\"bindings\": [{\"index\": 0, \"kind\": 0";
    for (int i = 0; i < 200000; ++i) nested += ", \"index\": 0";
    Hostile("200,000 members given twice", nested + "}]}");
    std::string numbers = "{\"bindings\": [], \"replaced\": [0";
    while (numbers.size() < 20'000'000) numbers += ",0";
    Hostile("a 20 MB array in place of a number", numbers + "]}");
    std::string bindings = "{\"bindings\": [0";
    while (bindings.size() < 20'000'000) bindings += ",0";
    Hostile("a 20 MB array of bindings", bindings + "]}");
    std::string pieces = "{\"bindings\": [{\"index\": 1, \"kind\": 6, \"text\": [1";
    while (pieces.size() < kImportTextMax - 16) pieces += ",1";
    Hostile("text pieces up to the cap", pieces + "]}]}");
    Hostile("one byte past the cap", std::string(kImportTextMax + 1, ' '));
    return 0;
}
