// The registry store under HKEY_CURRENT_USER. Each test owns a key of its own and deletes it.
#include <gtest/gtest.h>

#include "client/profiles/profile_list.h"
#include "client/profiles/win32/registry_settings_store.h"
#include "common/utf16.h"
#include "common/win32/winapi.h"
#include "tests/fakes/memory_stores.h"

namespace tw3 {
namespace {

// The fixture gives each test its own tree under HKEY_CURRENT_USER. SetUp builds the path from the
// process id and the test's name, so runs side by side do not see each other's values. Nothing
// creates the key in advance: a test starts with it missing, until the store or Raw writes.
class RegistryStore : public testing::Test {
protected:
    void SetUp() override {
        root_ = u"Software\\tw3-test-" + Utf8ToUtf16(std::to_string(GetCurrentProcessId())) + u"-" +
                Utf8ToUtf16(testing::UnitTest::GetInstance()->current_test_info()->name());
        key_ = root_ + u"\\Tavvix_TW3\\PROFILES";
    }
    // Deletes from root_, not key_, so the levels between them go as well. The result is ignored,
    // since a test may never have created the key.
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, AsWide(root_.c_str())); }
    // Writes raw value data, as another program might have left it.
    void Raw(const wchar_t* name, DWORD type, const void* data, DWORD size) {
        HKEY k;
        // Creates the missing parent keys too, or opens the key if it is there, so Raw can be
        // called repeatedly. The size is in bytes and is passed on as given; no terminator is
        // added.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, AsWide(key_.c_str()), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k,
                                  nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(k, name, 0, type, static_cast<const BYTE*>(data), size);
        RegCloseKey(k);
    }
    std::u16string root_, key_;
};

TEST_F(RegistryStore, ProgramKeyIsUnderTheCompanyKey) {
    EXPECT_EQ(RegistrySettingsStore::ForProgram(u"Tavvix_TW3").SubKey(),
              u"Software\\Tenwick3x_HB2700LX\\Tavvix_TW3\\PROFILES");
}

TEST_F(RegistryStore, StringsRoundTripAndTheListRepairsItsCount) {
    RegistrySettingsStore store(key_);
    EXPECT_FALSE(store.ReadString(u"ACTIVE").has_value()) << "the key does not exist yet";
    // This must come after the read of ACTIVE, because counting writes: it leaves PROFILE00 behind
    // as "0", which the next line reads.
    EXPECT_EQ(profileCount(store), 0);
    EXPECT_EQ(store.ReadString(u"PROFILE00"), u"0");
    ASSERT_TRUE(store.WriteString(u"PROFILE01", u"C:\\Users\\我\\Vornel\\游戏.tw3"));
    EXPECT_EQ(store.ReadString(u"PROFILE01"), u"C:\\Users\\我\\Vornel\\游戏.tw3");
    // An empty string has to stay distinct from a missing value, which reads as no value at all.
    ASSERT_TRUE(store.WriteString(u"EMPTY", u""));
    EXPECT_EQ(store.ReadString(u"EMPTY"), u"");
    setActiveProfileIndex(store, -1);
    EXPECT_EQ(activeProfileIndex(store), -1);
}

TEST_F(RegistryStore, HostileValuesReadSafely) {
    const wchar_t unterminated[3] = {L'4', L'2', L'7'};
    // Stores three characters and no terminating null; the read must still give all three.
    Raw(L"NOEND", REG_SZ, unterminated, sizeof unterminated);
    // The first two bytes are the character '5' in little-endian UTF-16. The third is half a
    // character and must be dropped.
    const char odd[3] = {'5', 0, '6'};
    Raw(L"ODD", REG_SZ, odd, sizeof odd);
    const DWORD number = 3;
    Raw(L"ACTIVE", REG_DWORD, &number, sizeof number);
    const wchar_t inner[] = L"ab\0cd";
    // The size covers both nulls, six characters in all, yet the read ends at the first null.
    Raw(L"INNER", REG_SZ, inner, sizeof inner);

    RegistrySettingsStore store(key_);
    EXPECT_EQ(store.ReadString(u"NOEND"), u"427");
    EXPECT_EQ(store.ReadString(u"ODD"), u"5");
    EXPECT_FALSE(store.ReadString(u"ACTIVE").has_value()) << "not a string";
    EXPECT_EQ(activeProfileIndex(store), -1);
    EXPECT_EQ(store.ReadString(u"INNER"), u"ab");
}

} // namespace
} // namespace tw3
