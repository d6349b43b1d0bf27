// The settings section "PROFILES" of the program in the Windows registry.
#pragma once

#include <string>
#include <string_view>

#include "client/profiles/profile_ports.h"

namespace tw3 {

// String values of HKEY_CURRENT_USER\<subKey>; the key is created at the first write.
class RegistrySettingsStore final : public SettingsStore {
public:
    explicit RegistrySettingsStore(std::u16string subKey) : subKey_(std::move(subKey)) {}
    // Software\Tenwick3x_HB2700LX\<program name>\PROFILES
    static RegistrySettingsStore ForProgram(std::u16string_view programName);

    std::optional<std::u16string> ReadString(std::u16string_view name) override;
    bool WriteString(std::u16string_view name, std::u16string_view value) override;
    const std::u16string& SubKey() const noexcept { return subKey_; }

private:
    std::u16string subKey_;
};

} // namespace tw3
