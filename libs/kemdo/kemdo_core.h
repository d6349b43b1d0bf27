// Kemdo's function codes and what each one does, decided here and carried out through a port.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/kemdo_codes.h"

namespace tw3::kemdo {

inline constexpr uint16_t kVkReturn = 0x0D;
inline constexpr uint16_t kVkControl = 0x11;
inline constexpr int kWheelNotch = 120;

// One synthesised input event.
struct InputStep {
    enum class Kind { VirtualKey, Unicode, Wheel, HorizontalWheel } kind;
    uint16_t code = 0; // virtual-key code or UTF-16 unit
    bool up = false;
    int delta = 0; // wheels: positive is up (vertical) or right (horizontal)
    bool operator==(const InputStep&) const = default;
};

// Every UTF-16 unit as a Unicode key press and release (surrogate pairs go as their two units,
// which is how the system expects them); a line break (CR LF, lone CR or lone LF) as one Enter.
std::vector<InputStep> TypingSteps(std::u16string_view text);

struct ProgramCommand {
    std::u16string file;
    std::u16string parameters;
    std::u16string folder; // where the program starts: its own folder, when the file names one
};

// Splits the text of a program binding into the file to open and its parameters. A quoted first
// part is the file; otherwise the whole text when it names an existing file (paths with blanks
// need no quotes), else the shortest leading part up to a blank that names one, else the text
// up to the first blank. Empty file: nothing to start.
ProgramCommand SplitProgramCommand(std::u16string_view text,
                                   const std::function<bool(std::u16string_view)>& fileExists);

// A registered program path with its quotes taken off.
std::u16string UnquotePath(std::u16string_view path);

enum class WindowCommand { Minimise, Maximise };

// One candidate for an application function: a program registered under App Paths, or a
// protocol whose registered handler is opened with `parameters` as its address.
struct AppCandidate {
    enum class Kind { AppPath, Protocol } kind;
    std::u16string_view name;       // App Paths key or protocol scheme
    std::u16string_view parameters; // program parameters, or the address for a protocol
};
std::vector<AppCandidate> CandidatesFor(uint32_t code);

class KemdoPort {
public:
    virtual ~KemdoPort() = default;
    virtual void SendInput(const std::vector<InputStep>& steps) = 0;
    // Shell "open" of file with parameters, started in folder (empty: the system's choice).
    virtual void ShellOpen(const std::u16string& file, const std::u16string& parameters,
                           const std::u16string& folder) = 0;
    virtual void ForegroundWindow(WindowCommand command) = 0;
    virtual bool FileExists(std::u16string_view path) = 0;
    // The registered path of an App Paths entry, as stored.
    virtual std::optional<std::u16string> AppPath(std::u16string_view name) = 0;
    virtual bool ProtocolRegistered(std::u16string_view scheme) = 0;
};

// Carries out one function code. Returns 1 when something was done, 0 for an unknown code or
// when there was nothing to do (no text, no program installed).
int PerformKemdo(uint32_t code, std::u16string_view text, KemdoPort& port);

} // namespace tw3::kemdo
