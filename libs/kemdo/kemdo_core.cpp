/*
 * Turns an action code and its text into calls on a KemdoPort: starting programs, typing, wheel
 * notches and window commands. PerformKemdo picks the action, while the helpers before it only
 * compute what to send or open. Whether a file exists or a program is registered is asked through
 * the port or a passed-in function, so the parsing itself does not touch the system. No state is
 * kept between calls.
 */
#include "libs/kemdo/kemdo_core.h"

namespace tw3::kemdo {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// The result is a view into the caller's text, so it lives no longer than that text.
std::u16string_view Trim(std::u16string_view s) {
    while (!s.empty() && (IsBlank(s.front()) || s.front() == u'\r' || s.front() == u'\n')) s.remove_prefix(1);
    while (!s.empty() && (IsBlank(s.back()) || s.back() == u'\r' || s.back() == u'\n')) s.remove_suffix(1);
    return s;
}

// Only a local absolute path ("C:\..." or "\\server\...") has a folder to start in; an address
// such as "http://..." or a bare program name has none.
std::u16string FolderOf(std::u16string_view file) {
    // The separator after the colon is required: "C:x.exe" is relative to the current folder of
    // drive C and yields no folder.
    const bool drive = file.size() >= 3 && file[1] == u':' && (file[2] == u'\\' || file[2] == u'/');
    const bool unc = file.size() >= 2 && file[0] == u'\\' && file[1] == u'\\';
    if (!drive && !unc) return {};
    const size_t slash = file.find_last_of(u"\\/");
    if (slash == std::u16string_view::npos) return {};
    // "C:\x.exe" starts in "C:\", not in "C:" (the current folder of drive C).
    if (slash == 2 && file[1] == u':') return std::u16string(file.substr(0, 3));
    return std::u16string(file.substr(0, slash));
}

// The third field is false for down and true for up; both are added together so that no key stays
// held.
void Press(std::vector<InputStep>& steps, InputStep::Kind kind, uint16_t code) {
    steps.push_back({kind, code, false, 0});
    steps.push_back({kind, code, true, 0});
}

} // namespace

// Works on UTF-16 units: a character outside the basic plane becomes two Unicode presses, its high
// surrogate and then its low one. "a", CR, LF, "b" gives six steps: a, Return and b, each down and
// up.
std::vector<InputStep> TypingSteps(std::u16string_view text) {
    std::vector<InputStep> steps;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\r' || c == u'\n') {
            // Skips the LF of a CR LF pair, which would otherwise type a second Return.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            Press(steps, InputStep::Kind::VirtualKey, kVkReturn);
        } else {
            Press(steps, InputStep::Kind::Unicode, c);
        }
    }
    return steps;
}

// Text after the closing quote is dropped. Without a closing quote the path comes back trimmed but
// with its opening quote.
std::u16string UnquotePath(std::u16string_view path) {
    path = Trim(path);
    if (path.size() >= 2 && path.front() == u'"') {
        const size_t close = path.find(u'"', 1);
        if (close != std::u16string_view::npos) return std::u16string(path.substr(1, close - 1));
    }
    return std::u16string(path);
}

ProgramCommand SplitProgramCommand(std::u16string_view text,
                                   const std::function<bool(std::u16string_view)>& fileExists) {
    text = Trim(text);
    ProgramCommand out;
    std::u16string_view file, rest;
    if (!text.empty() && text.front() == u'"') {
        const size_t close = text.find(u'"', 1);
        if (close == std::u16string_view::npos) {
            // An opening quote that is never closed makes all the rest the file, with no
            // parameters.
            file = text.substr(1);
        } else {
            file = text.substr(1, close - 1);
            rest = text.substr(close + 1);
        }
    } else if (fileExists(text)) {
        file = text;
    } else {
        size_t cut = text.find_first_of(u" \t");
        const size_t first = cut;
        while (cut != std::u16string_view::npos && !fileExists(text.substr(0, cut)))
            cut = text.find_first_of(u" \t", cut + 1);
        // No prefix exists, so fall back to the first word: "notepad a.txt" still becomes notepad
        // with a.txt, and the shell can look up the bare name. Text without a blank leaves cut at
        // npos, which takes all of it as the file.
        if (cut == std::u16string_view::npos) cut = first;
        file = text.substr(0, cut);
        if (cut != std::u16string_view::npos) rest = text.substr(cut);
    }
    out.file = std::u16string(Trim(file));
    out.parameters = std::u16string(Trim(rest));
    out.folder = FolderOf(out.file);
    return out;
}

// The order is the order of preference, as PerformKemdo opens the first candidate it finds
// present. For AppPath the name is looked up and the parameters go to the program; for Protocol
// the name is the scheme to check and the parameters are the address to open.
std::vector<AppCandidate> CandidatesFor(uint32_t code) {
    using K = AppCandidate::Kind;
    // Microsoft Office first, then LibreOffice, whose one program opens each kind of document.
    switch (code) {
    case kCodeStartWordProcessor: return {{K::AppPath, u"WINWORD.EXE", u""}, {K::AppPath, u"soffice.exe", u"--writer"}};
    case kCodeStartSpreadsheet: return {{K::AppPath, u"EXCEL.EXE", u""}, {K::AppPath, u"soffice.exe", u"--calc"}};
    case kCodeStartPresentation:
        return {{K::AppPath, u"POWERPNT.EXE", u""}, {K::AppPath, u"soffice.exe", u"--impress"}};
    case kCodeStartCalendar:
        // The Windows calendar answers its protocol; Outlook opens on its calendar folder.
        return {{K::Protocol, u"outlookcal", u"outlookcal:"},
                {K::AppPath, u"OUTLOOK.EXE", u"/select outlook:calendar"}};
    default: return {};
    }
}

// Returns 1 once the action has been handed to the port, which does not say that a program really
// started, and 0 when there was nothing to do or the code is unknown.
int PerformKemdo(uint32_t code, std::u16string_view text, KemdoPort& port) {
    using K = InputStep::Kind;
    switch (code) {
    case kCodeStartProgram: {
        const ProgramCommand command =
            SplitProgramCommand(text, [&](std::u16string_view path) { return port.FileExists(path); });
        if (command.file.empty()) return 0;
        port.ShellOpen(command.file, command.parameters, command.folder);
        return 1;
    }
    case kCodeTypeText: {
        const std::vector<InputStep> steps = TypingSteps(text);
        // Empty text gives no steps and counts as not performed.
        if (steps.empty()) return 0;
        port.SendInput(steps);
        return 1;
    }
    // Wheels go where the system sends a real one: to the window under the pointer, or to the
    // focused one when the user has turned off scrolling of windows in the background.
    case kCodeScrollLeft:
    case kCodeScrollRight:
        port.SendInput({{K::HorizontalWheel, 0, false, code == kCodeScrollLeft ? -kWheelNotch : kWheelNotch}});
        return 1;
    // Ctrl down, one notch and Ctrl up go out in one call, so the release is part of the same
    // request.
    case kCodeZoomOut:
    case kCodeZoomIn:
        // Ctrl with the wheel zooms in every program that zooms at all.
        port.SendInput({{K::VirtualKey, kVkControl, false, 0},
                        {K::Wheel, 0, false, code == kCodeZoomOut ? -kWheelNotch : kWheelNotch},
                        {K::VirtualKey, kVkControl, true, 0}});
        return 1;
    case kCodeMinimise: port.ForegroundWindow(WindowCommand::Minimise); return 1;
    case kCodeMaximise: port.ForegroundWindow(WindowCommand::Maximise); return 1;
    case kCodeStartWordProcessor:
    case kCodeStartSpreadsheet:
    case kCodeStartPresentation:
    case kCodeStartCalendar:
        for (const AppCandidate& c : CandidatesFor(code)) {
            if (c.kind == AppCandidate::Kind::Protocol) {
                if (!port.ProtocolRegistered(c.name)) continue;
                port.ShellOpen(std::u16string(c.parameters), u"", u"");
                return 1;
            }
            const std::optional<std::u16string> registered = port.AppPath(c.name);
            if (!registered) continue;
            const std::u16string file = UnquotePath(*registered);
            // A registration can outlive its program. If the registered file is gone, the loop
            // goes on to the next candidate, for example from WINWORD.EXE to soffice.exe.
            if (file.empty() || !port.FileExists(file)) continue;
            port.ShellOpen(file, std::u16string(c.parameters), FolderOf(file));
            return 1;
        }
        return 0;
    default: return 0;
    }
}

} // namespace tw3::kemdo
