// The largest profile the file can describe in practice: 100 macros of 576 steps and 2048 texts
// of 259 characters, for the profile benchmarks.
#pragma once

#include <string>
#include <vector>

#include "client/profiles/profile_store.h"

namespace tw3::bench {

inline void FillLargestProfile(EditingProfile& p) {
    resetToDefaultProfile(p);
    std::u16string text(259, u'x');
    for (int i = 0; i < kBindingCount; ++i) {
        text[0] = static_cast<char16_t>(u'A' + i % 26);
        setBinding(p, i, BindingKind::TypeText, 0, text);
    }
    std::vector<MacroRecord> macros(kMacroCountMax);
    for (int m = 0; m < kMacroCountMax; ++m) {
        MacroRecord& r = macros[m];
        r = MacroRecord{};
        r.name[0] = u'm';
        r.macroId = static_cast<uint16_t>(m + 1);
        r.eventCount = kMacroStepsMax;
        for (int s = 0; s < kMacroStepsMax; ++s)
            r.steps[s] = {static_cast<uint32_t>(s), 0x1E, static_cast<uint16_t>(s & 1)};
    }
    p.SetMacros(std::move(macros));
}

} // namespace tw3::bench
