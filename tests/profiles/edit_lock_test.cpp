// The EditLock between the window thread's edits and a reader on another thread (the engine's
// copy is taken under it). Run under ThreadSanitizer by the tsan preset.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "client/profiles/macro_model.h"
#include "client/profiles/profile_store.h"

namespace tw3 {
namespace {

TEST(EditLock, EditsAndCopiesOnTwoThreadsStayConsistent) {
    EditingProfile profile;
    resetToDefaultProfile(profile);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            std::lock_guard outer(profile.Lock());
            std::lock_guard inner(profile.Lock()); // re-entrant, as the engine's copy nests it
            uint32_t sum = 0;
            for (int i = 0; i < kBindingCount; ++i) sum += profile.Text(i).Size();
            ASSERT_EQ(sum, profile.TextBytes());
            MacroRecord r{};
            r.macroId = 1;
            (void)isMacroReferenced(profile, r);
        }
    });
    for (int round = 0; round < 2000; ++round) {
        const int index = round % 64;
        if (round % 3 == 0) setBinding(profile, index, BindingKind::Blocked, 0, u"");
        else
            setBinding(profile, index, BindingKind::TypeText, 0, std::u16string(static_cast<size_t>(round % 17), u'a'));
    }
    done = true;
    reader.join();
    std::lock_guard guard(profile.Lock());
    uint32_t sum = 0;
    for (int i = 0; i < kBindingCount; ++i) sum += profile.Text(i).Size();
    EXPECT_EQ(sum, profile.TextBytes());
}

} // namespace
} // namespace tw3
