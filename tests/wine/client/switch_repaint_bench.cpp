// Profile switch figure with the main window shown beside the same switch hidden in the tray: the
// time the client's window thread takes to answer the profile menu's command, which loads the
// profile, hands its table to the simulated filter driver (served in this process) and repaints
// what changed before it returns. Two pairs of profiles, switched back and forth: two small ones
// that mark three different keys each, and two of the largest size that differ in six keys. The
// profile list in the registry is put back as it was found. Needs a display; without one it prints
// no figure.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "client/profiles/profile_list.h"
#include "client/profiles/profile_store.h"
#include "tests/bench/profiles/largest_profile.h"
#include "tests/wine/client/client_bench.h"

namespace {

using namespace tw3::bench;

constexpr UINT kMsgOpen = 0x5350;
constexpr WPARAM kTagOpen = 0x4F50454E;
constexpr int kRounds = 25; // each round switches there and back

bool WriteProfile(const std::wstring& path, tw3::EditingProfile& profile, size_t* size) {
    const std::vector<uint8_t> bytes = tw3::SerializeProfile(profile, 0);
    FILE* f = _wfopen(path.c_str(), L"wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    std::fclose(f);
    *size = bytes.size();
    return ok;
}

// Milliseconds of each switch to the profile at `first + 1` and back to `first`, and so on; the
// first round is not counted (a series' first switches meet cold caches, shown or hidden).
std::vector<double> Switches(HWND window, int first) {
    std::vector<double> figures;
    for (int i = -2; i < 2 * kRounds; ++i) {
        const WPARAM command = static_cast<WPARAM>(tw3::kProfileMenuFirst + first + ((i & 1) == 0 ? 1 : 0));
        DWORD_PTR answer = 0;
        const double t0 = NowMs();
        if (!SendMessageTimeoutW(window, WM_COMMAND, command, 0, SMTO_NORMAL, 20000, &answer)) break;
        if (i >= 0) figures.push_back(NowMs() - t0);
    }
    return figures;
}

struct Pair {
    const char* name;
    std::vector<double> hidden, shown;
};

} // namespace

int wmain() {
    const std::wstring client = DistClient("switch repaint");
    if (client.empty()) return 0;

    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    std::vector<std::wstring> paths;
    size_t sizes[4] = {};
    {
        tw3::EditingProfile p;
        bool ok = true;
        for (int n = 0; n < 4 && ok; ++n) {
            const bool large = n >= 2;
            if (large) FillLargestProfile(p);
            else tw3::resetToDefaultProfile(p);
            // A, S, D marked in the first small one, F, G, H in the second; the second large one
            // leaves the same six keys unbound.
            for (int k = 0; k < 6; ++k) {
                const int slot = 0x1E + k;
                if (!large && (k < 3) == (n == 0)) tw3::setBinding(p, slot, tw3::BindingKind::RemapKey, 0x30, u"");
                if (large && n == 3) tw3::setBinding(p, slot, tw3::BindingKind::Default, 0, u"");
            }
            paths.push_back(std::wstring(temp) + L"tw3switchbench" + std::to_wstring(n) + L".tw3");
            ok = WriteProfile(paths.back(), p, &sizes[n]);
        }
        if (!ok) {
            std::printf("switch repaint: cannot write the profiles\n");
            return 0;
        }
    }

    ServedFilter filter(L"tw3switchbench");
    if (!filter.serving) return 1;
    tw3::sim::FilterSimulator& simulator = filter.simulator;

    Pair pairs[2] = {{"small profiles", {}, {}}, {"largest profiles", {}, {}}};
    bool shownAtAll = false;
    {
        SavedSettings saved;
        SavedSettings::Set(L"PROFILE00", L"4");
        for (int n = 0; n < 4; ++n) {
            const std::wstring name = L"PROFILE0" + std::to_wstring(n + 1);
            SavedSettings::Set(name.c_str(), paths[static_cast<size_t>(n)]);
        }
        SavedSettings::Set(L"ACTIVE", L"0");
        const HANDLE process = Start(client, L"");
        HWND window = nullptr;
        if (process &&
            Until([&] { return simulator.HasTable() && (window = WindowOf(process, true)) != nullptr; }, 30000)) {
            Sleep(500); // the deferred start-up's own work done
            for (int n = 0; n < 2; ++n) pairs[n].hidden = Switches(window, 2 * n);
            PostMessageW(window, kMsgOpen, kTagOpen, 0);
            shownAtAll = Until([&] { return IsWindowVisible(window) != FALSE; }, 10000);
            Sleep(500); // its first paint done
            for (int n = 0; shownAtAll && n < 2; ++n) pairs[n].shown = Switches(window, 2 * n);
        }
        if (process) {
            Run(client, L" /Kill");
            WaitForSingleObject(process, 20000);
            CloseHandle(process);
        }
    }
    for (const std::wstring& path : paths) DeleteFileW(path.c_str());

    for (int n = 0; n < 2; ++n) {
        const Pair& p = pairs[n];
        if (p.hidden.empty() || p.shown.empty()) {
            std::printf("switch repaint, %s: no figure (%s)\n", p.name,
                        shownAtAll ? "the client did not answer" : "the window never showed");
            continue;
        }
        const double hidden50 = Percentile(p.hidden, 0.5), hidden99 = Percentile(p.hidden, 0.99);
        const double shown50 = Percentile(p.shown, 0.5), shown99 = Percentile(p.shown, 0.99);
        std::printf("profile switch, %s (%zu KB): hidden median %.1f ms p99 %.1f; shown median %.1f ms p99 %.1f; "
                    "shown minus hidden: median %.1f ms, p99 %.1f ms (%zu switches each; goal within 10 ms)\n",
                    p.name, sizes[2 * n] / 1024, hidden50, hidden99, shown50, shown99, shown50 - hidden50,
                    shown99 - hidden99, p.shown.size());
    }
    return 0;
}
