// Load plus save of the largest profile (largest_profile.h). Prints the time of loadActiveProfile followed by
// applyEditingProfile, in memory and on the disk (where the flush before the replace dominates).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "client/profiles/memory_stores.h"
#include "client/profiles/native_stores.h"
#include "client/profiles/profile_list.h"
#include "client/profiles/profile_store.h"
#include "tests/bench/profiles/largest_profile.h"

using namespace tw3;

namespace {

struct NullEngine final : EnginePort {
    void ApplyRuntimeProfile(const EditingProfile&, const std::vector<uint8_t>*) override {}
    bool IsPlaying() override { return false; }
    void StopMacros() override {}
};
struct NullWindow final : WindowPort {
    void RefreshKeyMarks() override {}
    void SetDirty(bool) override {}
    void ClearKeyMark(int) override {}
    void SetProfileMenu(const ProfileMenu&, bool) override {}
};

std::vector<uint8_t> LargestProfile() {
    EditingProfile p;
    bench::FillLargestProfile(p);
    return SerializeProfile(p, 0);
}

void Run(const char* label, FileSystem& files, const Path& path, const std::vector<uint8_t>& bytes) {
    // The file must exist before the first round, as a load that does not report ReadFile ends the
    // run.
    if (!WriteFileAtomically(files, path, bytes.data(), bytes.size())) {
        std::printf("%s: cannot write %s\n", label, std::string(path.begin(), path.end()).c_str());
        return;
    }
    EditingProfile profile;
    MemorySettingsStore settings;
    settings.values[u"PROFILE00"] = u"1";
    settings.values[u"PROFILE01"] = path;
    settings.values[u"ACTIVE"] = u"0";
    NullEngine engine;
    NullWindow window;
    SilentPrompts prompts;
    ProfileContext ctx{profile, files, settings, engine, window, prompts};
    std::vector<double> ms;
    for (int i = 0; i < 60; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        const LoadOutcome loaded = loadActiveProfile(ctx, false);
        const bool saved = applyEditingProfile(ctx);
        const auto t1 = std::chrono::steady_clock::now();
        // Checked after t1, so it is not timed. A text of 259 characters plus a terminator is 260
        // units or 520 bytes, and 2048 of them make 1,064,960.
        if (loaded != LoadOutcome::ReadFile || !saved || profile.MacroCount() != 100 ||
            profile.TextBytes() != 2048u * 520) {
            std::printf("%s: load or save went wrong\n", label);
            return;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    // With 60 samples the median is index 30, the upper of the two middle ones, and p90 is index
    // 54.
    std::printf("%s: load+save of %zu bytes: median %.3f ms, p90 %.3f ms, max %.3f ms (%zu runs)\n", label,
                bytes.size(), ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back(), ms.size());
}

} // namespace

int main() {
    const std::vector<uint8_t> bytes = LargestProfile();
    MemoryFileSystem memory;
    Run("memory", memory, u"largest.tw3", bytes);
    std::error_code ec;
    const auto dir = std::filesystem::temp_directory_path(ec) / "tw3-profile-bench";
    // The error_code overloads report failure without throwing. If the directory could not be
    // made, the first write in Run fails and is printed there.
    std::filesystem::create_directories(dir, ec);
    Run("disk", NativeFileSystem(), (dir / "largest.tw3").u16string(), bytes);
    std::filesystem::remove_all(dir, ec);
    return 0;
}
