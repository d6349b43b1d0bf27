#include "installer/setup_aid/setup_aid_core.h"

#include <gtest/gtest.h>

#include "common/utf16.h"

namespace tw3::setup_aid {
namespace {

TEST(SetupAidClients, ClientsAreFoundInEverySessionAndOnlyThisSessionsAreOurs) {
    const std::vector<ProcessEntry> snapshot = {
        {4, u"System", 0u},
        {1200, u"Tavvix_TW3.exe", 1u},           // this session's: "/Kill" ends it
        {2300, u"TAVVIX_TW3.EXE", 2u},           // another user's, switched away from
        {2400, u"Tavvix_TW3.exe", std::nullopt}, // a session the system would not tell
        {2500, u"Tavvix_TW3.exe.old", 2u},
        {2600, u"xTavvix_TW3.exe", 1u},
        {3100, u"explorer.exe", 1u},
    };
    const ClientSearch found = FindClients(snapshot, 1);
    EXPECT_EQ(found.here, std::vector<uint32_t>{1200});
    EXPECT_EQ(found.elsewhere, (std::vector<uint32_t>{2300, 2400}));

    // Seen from the other user's session, the roles turn.
    const ClientSearch there = FindClients(snapshot, 2);
    EXPECT_EQ(there.here, std::vector<uint32_t>{2300});
    EXPECT_EQ(there.elsewhere, (std::vector<uint32_t>{1200, 2400}));

    EXPECT_TRUE(FindClients({}, 1).here.empty());
    EXPECT_TRUE(FindClients({{5, u"", 1u}}, 1).elsewhere.empty());
}

TEST(SetupAidUser, AnotherUsersFoldersAreTakenFromThatUsersProfile) {
    struct Case {
        std::u16string stored, profile, folder;
    };
    const Case cases[] = {
        {u"%USERPROFILE%\\Documents", u"C:\\Users\\bob", u"C:\\Users\\bob\\Documents"},
        {u"%userprofile%\\OneDrive\\文档\\", u"C:\\Users\\李", u"C:\\Users\\李\\OneDrive\\文档"},
        {u"D:\\Bob's Documents", u"C:\\Users\\bob", u"D:\\Bob's Documents"},
        {u"\\\\server\\home\\bob", u"C:\\Users\\bob", u"\\\\server\\home\\bob"},
        // Any other variable would be expanded with this process's (the administrator's) values.
        {u"%HOMEDRIVE%%HOMEPATH%\\Documents", u"C:\\Users\\bob", u""},
        {u"%USERPROFILE", u"C:\\Users\\bob", u""},
        {u"Documents", u"C:\\Users\\bob", u""},
        {u"%USERPROFILE%\\Documents", u"", u""},
        {u"", u"C:\\Users\\bob", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf16ToUtf8(ExpandUserFolder(c.stored, c.profile)), Utf16ToUtf8(c.folder)) << Utf16ToUtf8(c.stored);
    }
}

TEST(SetupAidUser, OnlyProfilesAndTheirCopiesAreTaken) {
    for (const char16_t* name : {u"我的情景模式.tw3", u"game.TW3", u"game.tw3.bak", u"game.tw3.2.bak",
                                 u"game.tw3.13.BAK", u"game.tw3.~1208-3", u"a.tw3.b.tw3"}) {
        EXPECT_TRUE(IsProfileFile(name)) << Utf16ToUtf8(name);
    }
    for (const char16_t* name :
         {u".tw3", u"notes.txt", u"game.tw3x", u"game.tw", u"tw3", u"desktop.ini", u"game.tw3.x.bak", u"game.tw3..bak",
          u"game.tw3.bak.old", u"game.tw3.~", u"game.tw3.txt"}) {
        EXPECT_FALSE(IsProfileFile(name)) << Utf16ToUtf8(name);
    }
}

TEST(SetupAidFolder, OnlyAFolderOfItsOwnGetsTheInstallsRights) {
    const std::vector<std::u16string> system = {u"C:\\Windows",     u"C:\\Program Files", u"C:\\Program Files (x86)\\",
                                                u"C:\\ProgramData", u"C:\\Users",         u"C:\\Users\\bob"};
    for (const char16_t* folder : {u"C:\\X", u"D:\\Games\\TW3\\", u"C:\\Program Files (x86)\\Vornel\\Tavvix_TW3",
                                   u"C:\\Users\\bob\\Apps\\TW3", u"C:\\Users2", u"\\\\server\\share\\TW3"}) {
        EXPECT_TRUE(MayRestrictFolder(folder, system)) << Utf16ToUtf8(folder);
    }
    for (const char16_t* folder :
         {u"C:\\", u"C:", u"D:\\\\", u"\\\\server\\share", u"\\\\server\\share\\", u"C:\\Windows", u"c:\\program files",
          u"C:\\Users\\bob\\", u"C:\\Users", u"X", u"C:\\X\\..\\Windows", u"C:/Windows", u""}) {
        EXPECT_FALSE(MayRestrictFolder(folder, system)) << Utf16ToUtf8(folder);
    }
}

} // namespace
} // namespace tw3::setup_aid
