#pragma once

#include "libs/kemdo/kemdo_core.h"

namespace tw3::kemdo {

// SendInput for keys and wheels, the shell for programs, the registry for installed ones.
class KemdoPortWin32 final : public KemdoPort {
public:
    void SendInput(const std::vector<InputStep>& steps) override;
    void ShellOpen(const std::u16string& file, const std::u16string& parameters, const std::u16string& folder) override;
    void ForegroundWindow(WindowCommand command) override;
    bool FileExists(std::u16string_view path) override;
    std::optional<std::u16string> AppPath(std::u16string_view name) override;
    bool ProtocolRegistered(std::u16string_view scheme) override;
};

} // namespace tw3::kemdo
