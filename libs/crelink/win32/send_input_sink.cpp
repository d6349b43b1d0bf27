#include "libs/crelink/win32/send_input_sink.h"

#include "common/protocol.h"
#include "libs/crelink/win32/winapi.h"

namespace tw3::crelink {
namespace {

// False for what has no input of its own (a system request).
bool ToInput(const InputEvent& e, INPUT& in) {
    in = INPUT{};
    switch (e.kind) {
    case EventKind::Key:
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = e.vk;
        in.ki.wScan = e.scan;
        in.ki.dwFlags = (e.extended ? KEYEVENTF_EXTENDEDKEY : 0) | (e.release ? KEYEVENTF_KEYUP : 0) |
                        (e.vk ? 0 : KEYEVENTF_SCANCODE);
        in.ki.dwExtraInfo = kInjectedInputMark;
        return true;
    case EventKind::Move:
    case EventKind::RelativeMove:
        in.type = INPUT_MOUSE;
        in.mi.dx = e.x;
        in.mi.dy = e.y;
        in.mi.dwFlags =
            MOUSEEVENTF_MOVE | (e.kind == EventKind::Move ? MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK : 0);
        break;
    case EventKind::Button: {
        static const DWORD kDown[] = {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_MIDDLEDOWN,
                                      MOUSEEVENTF_XDOWN, MOUSEEVENTF_XDOWN};
        static const DWORD kUp[] = {MOUSEEVENTF_LEFTUP, MOUSEEVENTF_RIGHTUP, MOUSEEVENTF_MIDDLEUP, MOUSEEVENTF_XUP,
                                    MOUSEEVENTF_XUP};
        const auto b = static_cast<size_t>(e.button);
        in.type = INPUT_MOUSE;
        in.mi.dwFlags = e.release ? kUp[b] : kDown[b];
        if (e.button == MouseButton::X1) in.mi.mouseData = XBUTTON1;
        if (e.button == MouseButton::X2) in.mi.mouseData = XBUTTON2;
        break;
    }
    case EventKind::Wheel:
        in.type = INPUT_MOUSE;
        in.mi.dwFlags = MOUSEEVENTF_WHEEL;
        in.mi.mouseData = static_cast<DWORD>(e.wheel);
        break;
    case EventKind::System:
        // The hardware's power and sleep usages go to the system's power policy, which asks the
        // user's chosen action; from user mode the only equivalents act at once, unasked. Refused.
        OutputDebugStringA("Crelink: a system-control report (power, sleep, wake) needs the virtual device's "
                           "driver; refused");
        return false;
    }
    in.mi.dwExtraInfo = kInjectedInputMark;
    return true;
}

} // namespace

void SendInputSink::Send(const std::vector<InputEvent>& events) {
    std::vector<INPUT> inputs;
    inputs.reserve(events.size());
    INPUT in;
    for (const InputEvent& e : events)
        if (ToInput(e, in)) inputs.push_back(in);
    // One call per report, so the changes of one report are never split by someone else's input.
    if (inputs.empty()) return;
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    OnSent(inputs.data(), inputs.size());
}

bool SendInputSink::NumLockOn() { return (GetKeyState(VK_NUMLOCK) & 1) != 0; }

} // namespace tw3::crelink
