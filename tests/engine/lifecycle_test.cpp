// Start-up and shutdown order, on fake libraries and a fake window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
#include <tuple>
#include <type_traits>

#include "common/bytes.h"
#include "common/protocol.h"
#include "injection/injector.h"
#include "tests/engine/engine_fakes.h"

namespace tw3::engine::test {
namespace {

using namespace std::chrono_literals;

// Serves the fake tables by library file name; names listed in `missing` are not found.
class FakeLoader final : public LibraryPort {
public:
    FakeLoader() {
        const EngineLibraries t = FakeLibraries::Get().Tables();
        auto put = [&](const char* lib, const char* name, auto fn) {
            void* p = nullptr;
            if (fn) std::memcpy(&p, &fn, sizeof p);
            else p = reinterpret_cast<void*>(&Dummy);
            exports[lib][name] = p;
        };
        for (const char* n : {"Debug", "RequestGetDeviceCount", "RequestStatusGet"}) put("Crelink.dll", n, nullptr);
        put("Crelink.dll", "Init", t.crelink.Init);
        put("Crelink.dll", "End", t.crelink.End);
        put("Crelink.dll", "DeleteRequestFromUnitId", t.crelink.DeleteRequestFromUnitId);
        put("Crelink.dll", "DeleteRequestFromHandle", t.crelink.DeleteRequestFromHandle);
        put("Crelink.dll", "RequestStatusWrite", t.crelink.RequestStatusWrite);
        put("Crelink.dll", "RequestWrite", t.crelink.RequestWrite);
        put("Crelink.dll", "RequestAsyncRead", t.crelink.RequestAsyncRead);
        for (const char* n : {"KeyPress", "RightClick", "MiddleClick", "LeftDoubleClick", "MoveTo", "MoveR",
                              "MouseWheel", "VKSendKeyEx_KB", "VKSendAkeysSeq_KB", "VKSendAkeysAsync_KB",
                              "VKSendAkeysSync_KB", "VKSendWinMakeCodeAsync_KB", "VKSendWinMakeCodeSync_KB",
                              "VKSendMsVirtualKeyAsync_KB", "VKSendMsVirtualKeySync_KB", "VKSendKeyEx_MU"})
            put("OndraDll.dll", n, nullptr);
        put("OndraDll.dll", "Init", t.injection.Init);
        put("OndraDll.dll", "End", t.injection.End);
        put("OndraDll.dll", "KeyDown", t.injection.KeyDown);
        put("OndraDll.dll", "KeyUp", t.injection.KeyUp);
        put("OndraDll.dll", "LeftClick", t.injection.LeftClick);
        put("OndraDll.dll", "BackInKbGetHandle", t.injection.BackInKbGetHandle);
        put("OndraDll.dll", "BackInMuGetHandle", t.injection.BackInMuGetHandle);
        put("OndraDll.dll", "VKSendWinMakeCodeSingle_KB", t.injection.VKSendWinMakeCodeSingle_KB);
        put("OndraDll.dll", "VKSendKeyAction_MU", t.injection.VKSendKeyAction_MU);
        put("Kemdo.dll", "Kemdo", t.kemdo.Kemdo);
        put("Kemdo.dll", "Kemdo2", t.kemdo.Kemdo2);
        put("User32.dll", "SetLayeredWindowAttributes", nullptr);
    }
    Module Load(std::u16string_view path) noexcept override {
        std::string p(path.begin(), path.end());
        FakeLibraries::Get().Add("load " + p);
        const std::string file = p.substr(p.rfind('\\') + 1);
        if (!exports.count(file) || missing.count(file)) return 0;
        modules.push_back(file);
        return modules.size();
    }
    void* Find(Module m, const char* name) noexcept override {
        if (missing.count(name)) return nullptr;
        auto& table = exports[modules[m - 1]];
        return table.count(name) ? table[name] : nullptr;
    }
    void Unload(Module m) noexcept override { FakeLibraries::Get().Add("unload " + modules[m - 1]); }
    std::u16string ProgramFolder() override { return u"C:\\Program\\"; }
    std::u16string SystemFolder() override { return u"C:\\windows\\system32\\"; }

    static void Dummy() {}
    std::map<std::string, std::map<std::string, void*>> exports;
    std::set<std::string> missing;
    std::vector<std::string> modules;
};

class FakeWindow final : public LifecycleHooks, public FakeUi {
public:
    void* WindowHandle() noexcept override { return reinterpret_cast<void*>(uintptr_t{0x77}); }
    void LoadActiveProfile(Engine& engine) noexcept override {
        Note("LoadActiveProfile");
        engine.ApplyRuntimeProfile(profile.View());
    }
    void ClearRecorder() noexcept override { Note("ClearRecorder"); }
    bool SetUpWindow() noexcept override {
        Note("SetUpWindow");
        return windowOk;
    }
    void StartLockIndicator() noexcept override { Note("StartLockIndicator"); }
    void PostDeferredInit() noexcept override { Note("PostDeferredInit"); }
    void CloseDialogs() noexcept override { Note("CloseDialogs"); }
    void EndInstaller() noexcept override { Note("EndInstaller"); }
    void RemoveTrayIcon() noexcept override { Note("RemoveTrayIcon"); }
    void DisableApply() noexcept override { Note("DisableApply"); }
    void FreeEditingProfile() noexcept override { Note("FreeEditingProfile"); }
    void Note(const char* what) { FakeLibraries::Get().Add(std::string("window ") + what); }
    bool windowOk = true;
    EditingProfile profile;
};

struct Lifecycle : ::testing::Test {
    Lifecycle() { FakeLibraries::Get().Reset(); }
    LifecyclePorts Ports() { return {events, clock, transport, keyState, loader, window, window, nullptr, &sessions}; }
    SteadyClock clock;
    FakeClock sessionClock;
    FakeSessionNotify sessions{sessionClock};
    InProcessEvents events;
    FakeTransport transport;
    FakeKeyState keyState;
    FakeLoader loader;
    FakeWindow window;
};

// The arguments of a function the client calls, and of the export that answers it by name.
template <typename F>
struct Arguments;
template <typename R, typename... A>
struct Arguments<R(TW3_STDCALL*)(A...)> {
    using Types = std::tuple<A...>;
};
template <typename R, typename C, typename... A>
struct Arguments<R (C::*)(A...) noexcept> {
    using Types = std::tuple<A...>;
};
template <typename Table, typename Export>
constexpr bool SameArguments = std::is_same_v<typename Arguments<Table>::Types, typename Arguments<Export>::Types>;

// What the client hands over by pointer is read as the library reads it: a text typed as UTF-16
// would go out as its first character.
TEST(LibraryTables, BuffersAreTypedAsTheInjectionLibraryReadsThem) {
    using T = InjectionFunctions;
    EXPECT_TRUE((SameArguments<decltype(T::VKSendAkeysSeq_KB), decltype(&Injector::VKSendAkeysSeq_KB)>));
    EXPECT_TRUE((SameArguments<decltype(T::VKSendAkeysAsync_KB), decltype(&Injector::VKSendAkeysAsync_KB)>));
    EXPECT_TRUE((SameArguments<decltype(T::VKSendAkeysSync_KB), decltype(&Injector::VKSendAkeysSync_KB)>));
    EXPECT_TRUE(
        (SameArguments<decltype(T::VKSendWinMakeCodeAsync_KB), decltype(&Injector::VKSendWinMakeCodeAsync_KB)>));
    EXPECT_TRUE((SameArguments<decltype(T::VKSendWinMakeCodeSync_KB), decltype(&Injector::VKSendWinMakeCodeSync_KB)>));
    EXPECT_TRUE(
        (SameArguments<decltype(T::VKSendMsVirtualKeyAsync_KB), decltype(&Injector::VKSendMsVirtualKeyAsync_KB)>));
    EXPECT_TRUE(
        (SameArguments<decltype(T::VKSendMsVirtualKeySync_KB), decltype(&Injector::VKSendMsVirtualKeySync_KB)>));
    EXPECT_TRUE((SameArguments<decltype(T::VKSendKeyEx_KB), decltype(&Injector::VKSendKeyEx_KB)>));
    EXPECT_TRUE((SameArguments<decltype(T::VKSendKeyEx_MU), decltype(&Injector::VKSendKeyEx_MU)>));
}

TEST_F(Lifecycle, StartsInOrderAndShutsDownCompletely) {
    window.profile.Bind(SlotOfCode(0x01E), BindingKind::RemapKey, 0x030);
    ClientLifecycle life(Ports());
    ASSERT_TRUE(life.Start());
    const std::vector<std::string> start = {
        "load C:\\Program\\Crelink.dll",
        "Crelink.Init 0x0",
        "load C:\\Program\\OndraDll.dll",
        "load C:\\Program\\Kemdo.dll",
        "DeleteUnit 0",
        "StatusWrite 0x8 0x4C4544 2 {5,2} id 1",
        "DeleteUnit 0",
        "AsyncRead 0xC 0x434F4E53 id 2",
        "load C:\\windows\\system32\\User32.dll",
        "window LoadActiveProfile",
        "Init 0x54573341", // the first push opens the link
        "Write 30 {6,4} rest 0 id 3",
        "DeleteUnit 3",
        "Write 30 {6,2} rest 0 id 4",
        "DeleteUnit 4",
        "window ClearRecorder",
        "window SetUpWindow",
        "window StartLockIndicator",
        "window PostDeferredInit",
        "WTS Load",
        "WTS Register 119: 0",
    };
    EXPECT_EQ(FakeLibraries::Get().Log(), start);
    Engine& engine = *life.GetEngine();
    ASSERT_NE(engine.Runtime().KeyEvents()[207], 0u);
    // The very first table the driver gets already names the bound key's events.
    const std::vector<Request> first = transport.Commands();
    ASSERT_GE(first.size(), 2u);
    ASSERT_EQ(first[1].code, kIoctlSetKeyTable);
    ASSERT_EQ(first[1].in.size(), sizeof(DriverKeyTable));
    DriverKeyTable table;
    std::memcpy(&table, first[1].in.data(), sizeof table);
    for (int n : {IndexOf(0x01E), kBindableKeyCount + IndexOf(0x01E)}) {
        EXPECT_EQ(table.entries[n].notify, kNotifySignal) << n;
        EXPECT_EQ(table.entries[n].eventHandle, SignExtendHandle(engine.Runtime().KeyEvents()[n])) << n;
    }
    engine.SetReady(true);
    ASSERT_TRUE(WaitFor([&] { return !window.TrayStates().empty(); })); // the attach watcher reported

    // A target held at shutdown is let go.
    events.SetEvent(engine.Runtime().KeyEvents()[0]);
    ASSERT_TRUE(WaitFor([] { return !FakeLibraries::Get().Pressed().empty(); }));
    ASSERT_EQ(FakeLibraries::Get().Pressed(), (std::set<uint32_t>{0x030}));
    FakeLibraries::Get().Clear();
    const size_t before = transport.Commands().size();
    ASSERT_TRUE(life.Shutdown());
    EXPECT_TRUE(FakeLibraries::Get().Pressed().empty());
    const auto commands = transport.Commands();
    bool withdrawn = false;
    for (size_t i = before; i < commands.size(); ++i)
        withdrawn = withdrawn || (commands[i].code == kIoctlSetKeyTable && commands[i].in.empty());
    EXPECT_TRUE(withdrawn);
    const std::vector<std::string> stop = {
        "WTS Unregister 119", // while the window still exists
        "WTS Unload",
        "window CloseDialogs",
        "window EndInstaller",
        "Key 0x1111 0x30 1",
        "window RemoveTrayIcon",
        "window DisableApply",
        "DeleteUnit 1",
        "StatusWrite 0x8 0x4C4544 2 {5,0} id 5",
        "DeleteHandle",
        "Crelink.End 0x0",
        "unload Crelink.dll",
        "End",
        "unload OndraDll.dll",
        "unload Kemdo.dll",
        "unload User32.dll",
        "window FreeEditingProfile",
    };
    auto log = FakeLibraries::Get().Log();
    // The attach watcher's own icon reports interleave nowhere here: it only talks to the window.
    EXPECT_EQ(log, stop);
    EXPECT_EQ(transport.closes.load(), 1);
}

// A client killed before its shutdown left its table with the driver, keys down on the virtual
// device and, for keys struck after it died, signalled events that the driver keeps open. The next
// start withdraws that table, lets every key and button up and drops those signals before it
// hands the driver a table of its own.
TEST_F(Lifecycle, AStartClearsWhatAKilledClientLeft) {
    const int a = 70; // a key well inside the list, not the first of any group of events
    window.profile.Bind(SlotOfCode(kBindableKeys[a]), BindingKind::RemapKey, 0x030);
    std::vector<Handle> driverHeld;
    for (int n = 0; n < kKeyEventCount; ++n) driverHeld.push_back(events.CreateNamedEvent(KeyEventName(n)));
    // Every key struck and held while no client ran, the bound one among them.
    for (int k = 0; k < kBindableKeyCount; ++k) events.SetEvent(driverHeld[k]);
    std::vector<size_t> commandsAtWrite;
    FakeLibraries::Get().onWrite = [&] { commandsAtWrite.push_back(transport.Commands().size()); };
    ClientLifecycle life(Ports());
    ASSERT_TRUE(life.Start());
    Engine& engine = *life.GetEngine();
    engine.SetReady(true);
    ASSERT_TRUE(engine.WaitUntilDispatching(5000));
    const std::vector<Request> commands = transport.Commands();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_TRUE(commands[0].code == kIoctlSetKeyTable && commands[0].in.empty()) << "withdrawn before any table";
    EXPECT_EQ(commands[1].in.size(), sizeof(DriverKeyTable));
    EXPECT_EQ(commandsAtWrite, (std::vector<size_t>{1, 1})) << "both all-up reports come before the first table";
    // Nothing struck before the start is acted on: A's remap target never goes down.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(FakeLibraries::Get().Pressed().empty());
    // A stroke struck now is.
    events.SetEvent(driverHeld[a]);
    EXPECT_TRUE(WaitFor([] { return FakeLibraries::Get().Pressed() == std::set<uint32_t>{0x030}; }));
    ASSERT_TRUE(life.Shutdown());
    for (Handle h : driverHeld) events.CloseEvent(h);
}

// An action that never returns (here on the HID library's thread) keeps the RuntimeLock: the
// shutdown still runs to its end instead of waiting for it.
TEST_F(Lifecycle, ShutdownEndsWhileAnotherThreadKeepsTheRuntimeLock) {
    ClientLifecycle life(Ports());
    ASSERT_TRUE(life.Start());
    Engine& engine = *life.GetEngine();
    // The dispatcher has pushed its table and waits for keys: it is not the one held up.
    ASSERT_TRUE(engine.WaitUntilDispatching(5000));
    ASSERT_EQ(transport.Commands().size(), 3u);
    std::atomic<bool> holding{false}, letGo{false};
    std::thread stuck([&] {
        std::lock_guard<std::recursive_timed_mutex> hold(engine.Runtime().Lock());
        holding = true;
        while (!letGo.load()) std::this_thread::sleep_for(1ms);
    });
    ASSERT_TRUE(WaitFor([&] { return holding.load(); }));
    auto shutdown = std::async(std::launch::async, [&] { return life.Shutdown(); });
    const bool ended = shutdown.wait_for(15s) == std::future_status::ready;
    letGo = true;
    stuck.join();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(shutdown.get());
    bool withdrawn = false;
    for (const Request& r : transport.Commands())
        withdrawn = withdrawn || (r.code == kIoctlSetKeyTable && r.in.empty());
    EXPECT_TRUE(withdrawn);
}

// The attach watcher is stopped before the link closes: a watcher that keeps asking (here a query
// that fails, retried every 100 ms) never sends on a closed device.
TEST_F(Lifecycle, ShutdownStopsTheAttachWatcherBeforeItClosesTheLink) {
    ClientLifecycle life(Ports());
    ASSERT_TRUE(life.Start());
    // Each failed query uses up one of these, so a count of about a billion makes them fail for
    // the whole test.
    transport.failQueries = 1 << 30;
    const size_t before = transport.Requests().size();
    life.GetEngine()->SetReady(true);
    // A query takes two requests, the prefix and the command, so two queries make 2 x 2 = 4.
    ASSERT_TRUE(WaitFor([&] { return transport.Requests().size() >= before + 4; })); // asked twice
    // Stretches the close over about three of the watcher's 100 ms retries, giving a watcher that
    // was still running time to send and be counted.
    transport.onClose = [] { std::this_thread::sleep_for(300ms); };
    ASSERT_TRUE(life.Shutdown());
    EXPECT_EQ(transport.closes.load(), 1);
    EXPECT_EQ(transport.controlsWhileClosed.load(), 0);
}

// The dispatcher itself stuck inside an action: the shutdown ends without it, and the libraries
// it may be running in stay loaded.
TEST_F(Lifecycle, ShutdownLeavesADispatcherStuckInAnActionItsLibraries) {
    window.profile.Bind(SlotOfCode(0x01E), BindingKind::RemapKey, 0x030);
    std::atomic<bool> inside{false}, letGo{false};
    FakeLibraries::Get().onKey = [&](uint32_t, uint32_t release) {
        // Only a press blocks. Releases use the same hook, and the shutdown's own release of a
        // held key must not get stuck in it.
        if (release) return;
        inside = true;
        while (!letGo.load()) std::this_thread::sleep_for(1ms);
    };
    auto life = std::make_unique<ClientLifecycle>(Ports());
    ASSERT_TRUE(life->Start());
    Engine& engine = *life->GetEngine();
    ASSERT_TRUE(engine.WaitUntilDispatching(5000));
    events.SetEvent(engine.Runtime().KeyEvents()[0]);
    ASSERT_TRUE(WaitFor([&] { return inside.load(); }));
    auto shutdown = std::async(std::launch::async, [&] { return life->Shutdown(); });
    const bool ended = shutdown.wait_for(15s) == std::future_status::ready;
    // Taken while the dispatcher is still inside its action; a later copy could include what
    // happens after it is freed.
    const auto log = FakeLibraries::Get().Log();
    letGo = true;
    EXPECT_TRUE(ended);
    EXPECT_TRUE(shutdown.get());
    for (const char* kept : {"unload OndraDll.dll", "unload Kemdo.dll"})
        EXPECT_EQ(std::count(log.begin(), log.end(), kept), 0) << kept;
    // The stuck action runs in the injection hook and not in Crelink, so this library is still
    // unloaded.
    EXPECT_EQ(std::count(log.begin(), log.end(), "unload Crelink.dll"), 1);
    // Once its action ends, the dispatcher ends too, and the engine goes with the lifecycle.
    EXPECT_TRUE(engine.StopDispatcher(5000));
    // Destroys the engine that `engine` refers to, so the reference must not be used after this.
    life.reset();
}

TEST_F(Lifecycle, AnyMissingRequiredPartEndsTheStart) {
    struct Case {
        const char* missing;
        const char* lastLoad;
    };
    const Case cases[] = {
        {"Crelink.dll", "load C:\\Program\\Crelink.dll"},
        {"RequestStatusGet", "load C:\\Program\\Crelink.dll"},
        {"Kemdo.dll", "load C:\\Program\\Kemdo.dll"},
        {"Kemdo2", "load C:\\Program\\Kemdo.dll"},
        {"VKSendKeyEx_MU", "load C:\\Program\\OndraDll.dll"},
        {"SetLayeredWindowAttributes", "load C:\\windows\\system32\\User32.dll"},
    };
    for (const Case& c : cases) {
        FakeLibraries::Get().Reset();
        FakeLoader fresh;
        fresh.missing = {c.missing};
        ClientLifecycle life({events, clock, transport, keyState, fresh, window, window, nullptr});
        EXPECT_FALSE(life.Start()) << c.missing;
        std::string lastLoad;
        for (const auto& entry : FakeLibraries::Get().Log())
            if (entry.rfind("load ", 0) == 0) lastLoad = entry;
        EXPECT_EQ(lastLoad, c.lastLoad) << c.missing;
    }
    // Optional session notifications, a refused Crelink Init and a window that cannot be set up.
    FakeLibraries::Get().Reset();
    FakeSessionNotify noWts(sessionClock);
    noWts.available = false;
    ClientLifecycle withoutWts({events, clock, transport, keyState, loader, window, window, nullptr, &noWts});
    EXPECT_TRUE(withoutWts.Start());
    withoutWts.Shutdown();
    // A window that cannot be set up ends the start after the profile's table went to the driver:
    // it is withdrawn again, or bound keys would stay dropped once the process has gone.
    window.windowOk = false;
    window.profile.Bind(SlotOfCode(0x01E), BindingKind::RemapKey, 0x030);
    FakeTransport device;
    ClientLifecycle noWindow({events, clock, device, keyState, loader, window, window, nullptr});
    EXPECT_FALSE(noWindow.Start());
    const std::vector<Request> tables = device.Commands();
    ASSERT_EQ(tables.size(), 3u);
    EXPECT_EQ(tables[1].in.size(), sizeof(DriverKeyTable));
    EXPECT_EQ(tables[2].code, kIoctlSetKeyTable);
    EXPECT_TRUE(tables[2].in.empty());
}

} // namespace
} // namespace tw3::engine::test
