#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "client/engine/win32/engine_platform.h"
#include "common/bytes.h"
#include "common/protocol.h"
#include "common/utf16.h"
#include "common/win32/owners.h"
#include "common/win32/winapi.h"
#include "sim/filter_sim.h"
#include "tests/engine/engine_fakes.h"

namespace tw3::engine::test {
namespace {

using namespace std::chrono_literals;

TEST(Win32Events, NamedAutoResetEventsAndGroupWaits) {
    Win32Events events;
    const Handle a = events.CreateNamedEvent(u"Tavvix_TW3_HB2700LX_Event_test_a");
    const Handle again = events.CreateNamedEvent(u"Tavvix_TW3_HB2700LX_Event_test_a");
    const Handle b = events.CreateNamedEvent(u"");
    ASSERT_NE(a, 0u);
    ASSERT_NE(again, 0u);
    // b stands before a on purpose: a is set first below, yet the wait must report b, index 0.
    const Handle group[2] = {b, a};
    EXPECT_EQ(events.WaitAny(group, 2, 0), kWaitTimedOut);
    // The group holds a, not this second handle, so the wait sees the signal only if both handles
    // reach one kernel object.
    events.SetEvent(again); // the same event, opened by name
    events.SetEvent(b);
    EXPECT_EQ(events.WaitAny(group, 2, 0), 0); // lowest first
    // The first wait consumed only the event it reported, so a is still set here.
    EXPECT_EQ(events.WaitAny(group, 2, 0), 1);
    EXPECT_EQ(events.WaitAny(group, 2, 0), kWaitTimedOut); // auto-reset
    const Handle bad[1] = {0x7FFFFFF0u};
    EXPECT_EQ(events.WaitAny(bad, 1, 0), kWaitFailed);
    // The second handle to the shared event needs a close of its own.
    for (Handle h : {a, again, b}) events.CloseEvent(h);
}

TEST(Win32Libraries, LoadsByFullPathFromTheSystemFolder) {
    Win32Libraries libraries;
    const std::u16string system = libraries.SystemFolder();
    ASSERT_FALSE(system.empty());
    // Callers append a file name straight to these folders, so the closing backslash is part of
    // the contract.
    EXPECT_EQ(system.back(), u'\\');
    EXPECT_EQ(libraries.ProgramFolder().back(), u'\\');
    const auto user32 = libraries.Load(system + u"User32.dll");
    ASSERT_NE(user32, 0u);
    EXPECT_NE(libraries.Find(user32, "SetLayeredWindowAttributes"), nullptr);
    EXPECT_EQ(libraries.Find(user32, "NoSuchFunction"), nullptr);
    libraries.Unload(user32);
    EXPECT_EQ(libraries.Load(libraries.ProgramFolder() + u"Kemdo_missing.dll"), 0u);
}

TEST(Win32Clock, PreciseSleepsEndNearTheirDeadline) {
    Win32Clock clock;
    clock.BeginPrecise();
    uint64_t worst = 0;
    for (int i = 0; i < 20; ++i) {
        const uint64_t deadline = clock.NowUs() + 15000;
        clock.SleepUntilUs(deadline);
        const uint64_t now = clock.NowUs();
        // Waking early is a failure. The check also keeps the unsigned subtraction below from
        // wrapping to a huge value.
        ASSERT_GE(now, deadline);
        worst = std::max(worst, now - deadline);
    }
    clock.EndPrecise();
    EXPECT_LT(worst, 100000u); // a wide bound: figures come from the benchmark
}

// WtsApi32 from the system folder and the terminal services' ready event: a wait watches the event
// once it exists, ends as soon as it is set, and after a stop every wait ends at once.
TEST(Win32SessionNotifications, RegistersAndWatchesTheReadyEvent) {
    Win32SessionNotifications port;
    ASSERT_TRUE(port.Load());
    const HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(port.Register(window), 0u);
    port.Unregister(window);
    DestroyWindow(window);

    using Wake = SessionNotifyPort::Wake;
    EXPECT_EQ(port.Wait(30, true), Wake::TimedOut); // no such event yet
    // Made here as the terminal services make it on Windows (Wine asks no privilege for it).
    win32::UniqueHandle ready(CreateEventW(nullptr, TRUE, FALSE, L"Global\\TermSrvReadyEvent"));
    ASSERT_TRUE(ready.Valid());
    EXPECT_EQ(port.Wait(30, true), Wake::TimedOut);
    auto setter = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(50ms);
        SetEvent(ready.Get());
    });
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(port.Wait(10000, true), Wake::Ready);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    setter.get();
    EXPECT_EQ(port.Wait(30, false), Wake::TimedOut); // not watched, however set it is
    port.Stop();
    EXPECT_EQ(port.Wait(10000, true), Wake::Stopped);
    EXPECT_EQ(port.Wait(10000, false), Wake::Stopped);
    port.Unload();
    EXPECT_EQ(port.Register(nullptr), static_cast<uint32_t>(ERROR_PROC_NOT_FOUND));
}

// A simulator that accepts the pipe and never answers: the request gives up after its timeout
// and drops the pipe, and a Close meanwhile waits no longer than that.
TEST(Win32PipeTransport, ASilentSimulatorNeitherHangsARequestNorClose) {
    const std::wstring name = L"\\\\.\\pipe\\tw3_silent_" + std::to_wstring(GetCurrentProcessId());
    // Nobody reads or answers on this end. The 8-byte request fits the 4096-byte buffer, so what
    // the client waits for is the reply.
    win32::UniqueFile server(
        CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr));
    ASSERT_TRUE(server.Valid());
    Win32PipeTransport transport(std::u16string(FromWide(name.c_str()), name.size()), 200);
    ASSERT_TRUE(transport.Open());
    auto request = std::async(std::launch::async, [&] {
        uint8_t in[8] = {};
        int32_t state = 0;
        uint32_t got = 0;
        return transport.Control(kIoctlAttachQuery, in, 8, &state, 4, &got);
    });
    // The close runs on its own thread while the request may still be waiting, which is the
    // overlap under test.
    auto closing = std::async(std::launch::async, [&] { transport.Close(); });
    ASSERT_EQ(request.wait_for(10s), std::future_status::ready);
    ASSERT_EQ(closing.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(request.get());
}

// The client's link over TW3_FILTER_PIPE to the simulator's pipe server, the dispatcher on
// kernel events the simulator opens by name, and the attach watcher.
TEST(Win32PipeTransport, EngineOverTheSimulatorPipe) {
    FakeLibraries::Get().Reset();
    Win32Events events;
    sim::FilterSimulator driver(events);
    const std::u16string pipe = u"\\\\.\\pipe\\tw3_engine_test_" + std::u16string(1, u'a' + GetCurrentProcessId() % 26);
    ASSERT_TRUE(sim::StartPipeServer(pipe, driver));
    ASSERT_TRUE(SetEnvironmentVariableW(L"TW3_FILTER_PIPE", AsWide(pipe.c_str())));
    Win32EnginePlatform platform;
    ASSERT_NE(dynamic_cast<Win32PipeTransport*>(platform.transport.get()), nullptr);
    EXPECT_FALSE(platform.virtualDevice.Held()) << "no virtual device here, and the platform starts without it";

    FakeKeyState keyState;
    FakeUi ui;
    {
        Engine engine({platform.events, platform.clock, *platform.transport, keyState, nullptr}, ui,
                      FakeLibraries::Get().Tables());
        ASSERT_TRUE(engine.Runtime().CreateKeyEvents());
        EditingProfile p;
        p.Bind(SlotOfCode(0x01E), BindingKind::RemapKey, 0x030);
        p.Bind(SlotOfCode(0x045), BindingKind::RemapKey, 0x02A); // Pause: E1 1D
        ASSERT_EQ(engine.ApplyRuntimeProfile(p.View()), 1);
        ASSERT_TRUE(driver.HasTable());
        EXPECT_EQ(driver.Table().entries[0].eventHandle, SignExtendHandle(engine.Runtime().KeyEvents()[0]));
        engine.StartDispatcher();
        engine.StartAttachWatcher();
        ASSERT_TRUE(engine.WaitUntilDispatching(5000));

        EXPECT_EQ(driver.Stroke(0x1E, 0).signalled, 0);
        EXPECT_TRUE(WaitFor([] { return FakeLibraries::Get().Pressed().count(0x030) == 1; }));
        EXPECT_EQ(driver.Stroke(0x1D, 4).signalled, 65);
        EXPECT_TRUE(WaitFor([] { return FakeLibraries::Get().Pressed().count(0x02A) == 1; }));
        driver.Stroke(0x1E, 1);
        driver.Stroke(0x1D, 5);
        EXPECT_TRUE(WaitFor([] { return FakeLibraries::Get().Pressed().empty(); }));

        engine.SetReady(true);
        EXPECT_TRUE(WaitFor([&] { return ui.TrayStates().size() == 1; }));
        driver.SetAttachState(0);
        EXPECT_TRUE(WaitFor([&] { return ui.TrayStates().size() == 2; }));
        EXPECT_EQ(ui.TrayStates(), (std::vector<TrayState>{TrayState::Attached, TrayState::Idle}));

        engine.ClearDriverKeyTable();
        EXPECT_FALSE(driver.HasTable());
        EXPECT_TRUE(engine.StopDispatcher(2000));
        engine.StopAttachWatcher();
        engine.Link().Close();
    }
    SetEnvironmentVariableW(L"TW3_FILTER_PIPE", nullptr);
    EXPECT_NE(dynamic_cast<Win32DeviceTransport*>(CreateFilterTransport().get()), nullptr);
}

} // namespace
} // namespace tw3::engine::test

namespace tw3::engine::test {
namespace {

// tw3filtersim.exe as its own process, driven through its standard input and output.
class SimulatorProcess {
public:
    explicit SimulatorProcess(const std::u16string& pipe) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        win32::UniqueHandle childIn, childOut;
        CreatePipe(childIn.Out(), toChild_.Out(), &inherit, 0);
        CreatePipe(fromChild_.Out(), childOut.Out(), &inherit, 0);
        // Only the child's ends may be inherited. If the child also held the writing end of its
        // own input, it would never see that input end.
        SetHandleInformation(toChild_.Get(), HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(fromChild_.Get(), HANDLE_FLAG_INHERIT, 0);
        // Wine shows the host's root folder as drive Z:, so the build's path gets that prefix and
        // backslashes.
        std::wstring program = L"Z:" TW3_FILTER_SIM_PATH;
        for (wchar_t& c : program)
            if (c == L'/') c = L'\\';
        std::wstring command = L"\"" + program + L"\" " + ToWString(pipe);
        STARTUPINFOW start{};
        start.cb = sizeof start;
        start.dwFlags = STARTF_USESTDHANDLES;
        start.hStdInput = childIn.Get();
        start.hStdOutput = childOut.Get();
        start.hStdError = childOut.Get();
        PROCESS_INFORMATION info{};
        // The child's pipe ends close here when the constructor returns, so ReadLine meets the end
        // of the pipe once the child is gone. A failed start leaves process_ empty, and Started
        // tells.
        if (CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                           &info)) {
            process_.Reset(info.hProcess);
            win32::UniqueHandle thread(info.hThread);
        }
    }
    ~SimulatorProcess() {
        Send("quit");
        if (process_) WaitForSingleObject(process_.Get(), 5000);
    }
    bool Started() const { return process_.Valid(); }
    void Send(const std::string& line) {
        const std::string text = line + "\n";
        DWORD put = 0;
        WriteFile(toChild_.Get(), text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
    }
    // Reads byte by byte so that nothing after the line break is taken from the next answer. A
    // closed pipe gives what was read so far, possibly an empty line.
    std::string ReadLine() {
        std::string line;
        char c;
        DWORD got = 0;
        while (ReadFile(fromChild_.Get(), &c, 1, &got, nullptr) && got == 1 && c != '\n')
            if (c != '\r') line += c;
        return line;
    }
    // Fits commands that answer with exactly one line; a longer answer has to be read with Send
    // and ReadLine.
    std::string Ask(const std::string& line) {
        Send(line);
        return ReadLine();
    }

private:
    win32::UniqueHandle toChild_, fromChild_, process_;
};

// The simulator in its own process opens the client's events by name, as the driver would.
TEST(FilterSimulatorProcess, SignalsTheClientsEventsAcrossProcesses) {
    const std::u16string pipe =
        u"\\\\.\\pipe\\tw3_engine_process_" + std::u16string(1, u'a' + GetCurrentProcessId() % 26);
    SimulatorProcess simulator(pipe);
    ASSERT_TRUE(simulator.Started());
    ASSERT_EQ(simulator.ReadLine(), "ready");

    FakeLibraries::Get().Reset();
    Win32Events events;
    Win32Clock clock;
    Win32PipeTransport transport(pipe);
    FakeKeyState keyState;
    FakeUi ui;
    Engine engine({events, clock, transport, keyState, nullptr}, ui, FakeLibraries::Get().Tables());
    ASSERT_TRUE(engine.Runtime().CreateKeyEvents());
    EditingProfile p;
    p.Bind(SlotOfCode(0x01E), BindingKind::RemapKey, 0x030);
    // 0x30 is both the target of 0x1E and blocked itself: the remapped key must still come out,
    // while a stroke of the real 0x30 is swallowed.
    p.Bind(SlotOfCode(0x030), BindingKind::Blocked);
    ASSERT_EQ(engine.ApplyRuntimeProfile(p.View()), 1);
    engine.StartDispatcher();
    ASSERT_TRUE(engine.WaitUntilDispatching(5000));

    EXPECT_EQ(simulator.Ask("stroke 0x1e 0"), "dropped signalled 0");
    EXPECT_TRUE(WaitFor([] { return FakeLibraries::Get().Pressed().count(0x030) == 1; }));
    // Press and release of one key have separate events, 0 and 104 here.
    EXPECT_EQ(simulator.Ask("stroke 0x1e 1"), "dropped signalled 104");
    EXPECT_TRUE(WaitFor([] { return FakeLibraries::Get().Pressed().empty(); }));
    EXPECT_EQ(simulator.Ask("stroke 0x30 0"), "dropped");
    EXPECT_EQ(simulator.Ask("stroke 0x2e 0"), "passed");
    simulator.Send("table");
    EXPECT_EQ(simulator.ReadLine(), "0 1 2 1e 0");
    // The table has one line per key event. The rest must be read off, or the next Ask would get a
    // table line as its answer.
    for (int n = 1; n < kKeyEventCount; ++n) simulator.ReadLine();
    engine.ClearDriverKeyTable();
    EXPECT_EQ(simulator.Ask("stroke 0x1e 0"), "passed");
    EXPECT_TRUE(engine.StopDispatcher(2000));
    engine.Link().Close();
}

} // namespace
} // namespace tw3::engine::test
