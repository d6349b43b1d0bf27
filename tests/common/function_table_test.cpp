#include "common/function_table.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

int One() { return 1; }
int Two(int x) { return 2 * x; }

using OneFn = int (*)();
using TwoFn = int (*)(int);

struct Table {
    OneFn one = nullptr;
    TwoFn two = nullptr;
};

struct FakeLibrary {
    std::map<std::string, void*> exports;
    void* operator()(const char* name) const {
        auto it = exports.find(name);
        return it == exports.end() ? nullptr : it->second;
    }
};

TEST(FunctionTable, FillsEverySlotWhenEveryNameIsThere) {
    FakeLibrary library{{{"One", reinterpret_cast<void*>(&One)}, {"Two", reinterpret_cast<void*>(&Two)}}};
    Table t;
    ASSERT_TRUE(tw3::BindFunctions(library, tw3::Named{"One", t.one}, tw3::Named{"Two", t.two}));
    EXPECT_EQ(t.one(), 1);
    EXPECT_EQ(t.two(21), 42);
}

TEST(FunctionTable, OneMissingNameLeavesTheWholeTableUntouched) {
    FakeLibrary library{{{"One", reinterpret_cast<void*>(&One)}}};
    Table t;
    const TwoFn before = &Two;
    // A non-null start value shows that a failed bind does not clear the slot either.
    t.two = before;
    EXPECT_FALSE(tw3::BindFunctions(library, tw3::Named{"One", t.one}, tw3::Named{"Two", t.two}));
    EXPECT_EQ(t.one, nullptr);
    EXPECT_EQ(t.two, before);
}

TEST(FunctionTable, OptionalSlotsBindWhatIsThereAndNeverFailTheTable) {
    FakeLibrary library{{{"One", reinterpret_cast<void*>(&One)}}};
    Table t;
    t.two = &Two;
    ASSERT_TRUE(tw3::BindFunctions(library, tw3::Named{"One", t.one}, tw3::Optional{"Two", t.two}));
    EXPECT_EQ(t.one(), 1);
    EXPECT_EQ(t.two, nullptr) << "a missing optional name leaves its slot empty, not stale";
    // A missing required name still leaves every slot, optional ones too, as it was.
    Table u;
    u.two = &Two;
    EXPECT_FALSE(tw3::BindFunctions(library, tw3::Optional{"One", u.one}, tw3::Named{"Two", u.two}));
    EXPECT_EQ(u.one, nullptr);
    EXPECT_EQ(u.two, &Two);
}

} // namespace
