#include "installer/installer_core.h"

#include "common/checksum.h"
#include "common/protocol.h"
#include "common/utf16.h"

namespace tw3::installer {
namespace {

std::u16string Quoted(const std::u16string& s) { return u"\"" + s + u"\""; }

// cmd /c takes away the first and the last quote of a command that starts with one, so the
// whole command goes in one more pair of quotes and the quoted names inside it stay whole.
InstallCommand DevconCommand(const std::u16string& systemFolder, const std::u16string& ownFolder, const char16_t* verb,
                             const char16_t* inf, const char16_t* id) {
    InstallCommand c;
    c.program = systemFolder + kCmdFileName;
    c.parameters = u"/c \"" + Quoted(ownFolder + kDevconFileName) + u" " + verb + u" " + Quoted(ownFolder + inf) +
                   u" " + Quoted(id) + u"\"";
    c.folder = ownFolder;
    return c;
}

bool IsDigit(char16_t c) noexcept { return c >= u'0' && c <= u'9'; }
char16_t Folded(char16_t c) noexcept { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool SameText(std::u16string_view a, std::u16string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Folded(a[i]) != Folded(b[i])) return false;
    }
    return true;
}

std::u16string_view Trimmed(std::u16string_view s) noexcept {
    while (!s.empty() && (s.front() == u' ' || s.front() == u'\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == u' ' || s.back() == u'\t' || s.back() == u'\r')) s.remove_suffix(1);
    return s;
}

// A number of 1 to `digits` decimal digits, at most `max`.
std::optional<uint32_t> Number(std::u16string_view s, size_t digits, uint32_t max) {
    if (s.empty() || s.size() > digits) return std::nullopt;
    uint32_t n = 0;
    for (char16_t c : s) {
        if (!IsDigit(c)) return std::nullopt;
        n = n * 10 + static_cast<uint32_t>(c - u'0');
    }
    if (n > max) return std::nullopt;
    return n;
}

std::vector<std::u16string_view> Split(std::u16string_view s, char16_t separator) {
    std::vector<std::u16string_view> parts;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == separator) {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// An INF value: the text up to a comment, spaces around it gone, one pair of quotes taken off.
std::u16string_view InfValue(std::u16string_view line) noexcept {
    bool quoted = false;
    size_t end = line.size();
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == u'"') quoted = !quoted;
        if (line[i] == u';' && !quoted) {
            end = i;
            break;
        }
    }
    std::u16string_view v = Trimmed(line.substr(0, end));
    if (v.size() >= 2 && v.front() == u'"' && v.back() == u'"') v = v.substr(1, v.size() - 2);
    return v;
}

std::u16string InfText(std::string_view bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::u16string text;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          static_cast<unsigned char>(bytes[i + 1]) << 8);
        return text;
    }
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    return Utf8ToUtf16(std::string(bytes));
}

// The value of `key` in `section` of an INF's text; nullopt when there is none.
std::optional<std::u16string> InfEntry(std::u16string_view text, std::u16string_view section, std::u16string_view key) {
    bool inSection = false;
    for (std::u16string_view line : Split(text, u'\n')) {
        line = Trimmed(line);
        if (!line.empty() && line.front() == u'[') {
            const size_t close = line.find(u']');
            inSection = close != std::u16string_view::npos && SameText(Trimmed(line.substr(1, close - 1)), section);
            continue;
        }
        if (!inSection) continue;
        const size_t equals = line.find(u'=');
        if (equals == std::u16string_view::npos || !SameText(Trimmed(line.substr(0, equals)), key)) continue;
        return std::u16string(InfValue(line.substr(equals + 1)));
    }
    return std::nullopt;
}

} // namespace

std::optional<std::array<uint16_t, 4>> ParseVersionParts(std::u16string_view text) {
    const std::vector<std::u16string_view> parts = Split(Trimmed(text), u'.');
    if (parts.size() > 4) return std::nullopt;
    std::array<uint16_t, 4> version{};
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::optional<uint32_t> n = Number(parts[i], 5, 0xFFFF);
        if (!n) return std::nullopt;
        version[i] = static_cast<uint16_t>(*n);
    }
    return version;
}

std::optional<DriverVersion> ParseDriverDate(std::u16string_view text) {
    text = Trimmed(text);
    const char16_t separator = text.find(u'/') != std::u16string_view::npos ? u'/' : u'-';
    const std::vector<std::u16string_view> parts = Split(text, separator);
    if (parts.size() != 3) return std::nullopt;
    const std::optional<uint32_t> month = Number(parts[0], 2, 12), day = Number(parts[1], 2, 31),
                                  year = Number(parts[2], 4, 9999);
    if (!month || !day || !year || *month == 0 || *day == 0 || *year < 1980) return std::nullopt;
    static constexpr uint8_t kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (*year % 4 == 0 && *year % 100 != 0) || *year % 400 == 0;
    if (*day > kDays[*month - 1] || (*month == 2 && *day == 29 && !leap)) return std::nullopt;
    DriverVersion v;
    v.year = static_cast<uint16_t>(*year);
    v.month = static_cast<uint8_t>(*month);
    v.day = static_cast<uint8_t>(*day);
    return v;
}

std::optional<DriverVersion> ParseDriverVer(std::u16string_view value) {
    const size_t comma = value.find(u',');
    std::optional<DriverVersion> v = ParseDriverDate(value.substr(0, comma));
    if (!v) return std::nullopt;
    if (comma != std::u16string_view::npos) {
        const std::optional<std::array<uint16_t, 4>> parts = ParseVersionParts(value.substr(comma + 1));
        if (!parts) return std::nullopt;
        v->parts = *parts;
    }
    return v;
}

bool IsOlder(const DriverVersion& installed, const DriverVersion& offered) {
    if (installed.parts != offered.parts) return installed.parts < offered.parts;
    const auto date = [](const DriverVersion& v) { return std::array<unsigned, 3>{v.year, v.month, v.day}; };
    return date(installed) < date(offered);
}

std::optional<InfDriver> ReadInfDriver(std::string_view bytes) {
    const std::u16string text = InfText(bytes);
    const std::optional<std::u16string> driverVer = InfEntry(text, u"Version", u"DriverVer");
    std::optional<std::u16string> provider = InfEntry(text, u"Version", u"Provider");
    if (!driverVer || !provider || provider->empty()) return std::nullopt;
    const std::optional<DriverVersion> version = ParseDriverVer(*driverVer);
    if (!version) return std::nullopt;
    if (provider->size() > 2 && provider->front() == u'%' && provider->back() == u'%') {
        provider = InfEntry(text, u"Strings", std::u16string_view(*provider).substr(1, provider->size() - 2));
        if (!provider || provider->empty()) return std::nullopt;
    }
    return InfDriver{*version, *provider};
}

bool NeedsUpdate(const InstalledDriver& installed, const InfDriver& offered) {
    if (!SameText(installed.provider, offered.provider)) return true;
    const std::optional<DriverVersion> date = ParseDriverDate(installed.date);
    const std::optional<std::array<uint16_t, 4>> parts = ParseVersionParts(installed.version);
    if (!date || !parts || installed.version.empty()) return true;
    DriverVersion version = *date;
    version.parts = *parts;
    return IsOlder(version, offered.version);
}

InstallCommand DevconInstallCommand(const std::u16string& systemFolder, const std::u16string& ownFolder) {
    return DevconCommand(systemFolder, ownFolder, u"install", kHidInfFileName, kVirtualRootHardwareId);
}

InstallCommand DevconUpdateCommand(const std::u16string& systemFolder, const std::u16string& ownFolder) {
    return DevconCommand(systemFolder, ownFolder, u"update", kFilterInfFileName, kAbsoluteMouseCollection.Text());
}

InstallCommand DevconRootUpdateCommand(const std::u16string& systemFolder, const std::u16string& ownFolder) {
    return DevconCommand(systemFolder, ownFolder, u"update", kHidInfFileName, kVirtualRootHardwareId);
}

InstallCommand DevconSecureCommand(const std::u16string& systemFolder, const std::u16string& ownFolder) {
    InstallCommand c;
    c.program = systemFolder + kCmdFileName;
    c.parameters = u"/c \"" + Quoted(ownFolder + kDevconFileName) + u" secure " +
                   Quoted(kVirtualCollectionsHardwareId.Text()) + u"\"";
    c.folder = ownFolder;
    return c;
}

namespace {

// Whether a device of the ID carries a driver older than the INF's. An INF that cannot be read
// says nothing newer is there; a device that cannot be found may be one the system cannot show
// us, and devcon's update finds it or says there is none.
bool OlderThanInf(InstallerPort& port, const std::u16string& inf, const std::u16string& hardwareId) {
    std::string bytes;
    if (!port.ReadSmallFile(inf, kMaxInfBytes, bytes)) return false;
    const std::optional<InfDriver> offered = ReadInfDriver(bytes);
    if (!offered) return false;
    const std::vector<InstalledDriver> installed = port.InstalledDrivers(hardwareId);
    if (installed.empty()) return true;
    for (const InstalledDriver& d : installed) {
        if (NeedsUpdate(d, *offered)) return true;
    }
    return false;
}

} // namespace

int RunInstaller(InstallerPort& port) {
    if (!port.AcquireSingleInstance()) return 0;

    // Without our own folder there is no safe place to load the library or find devcon.exe.
    const std::u16string own = port.OwnFolder();
    if (own.empty()) return 0;

    CrelinkFunctions crelink;
    if (!port.LoadCrelink(own + kCrelinkFileName, crelink)) return 0;
    if (!crelink.Init || !crelink.End || !crelink.RequestWriteOne || !crelink.RequestGetDeviceCount) return 0;
    if (crelink.Init(0) <= 0) return 0;

    const DeviceSelector selector = kSelectorVirtualCount;
    const bool present = crelink.RequestGetDeviceCount(&selector, 0, 0, CrelinkCheckSum(selector, 0, 0), 0) > 0;

    const std::u16string system = port.SystemFolder();
    if (system.empty()) return 0;
    const InstallCommand secure = DevconSecureCommand(system, own);
    if (present) {
        // The virtual device's driver first: its update brings the collections up again, and the
        // filter's check then sees them as they now are.
        bool updated = false;
        if (OlderThanInf(port, own + kHidInfFileName, kVirtualRootHardwareId)) {
            const InstallCommand c = DevconRootUpdateCommand(system, own);
            port.RunAndWait(c.program, c.parameters, c.folder);
            updated = true;
        }
        if (OlderThanInf(port, own + kFilterInfFileName, kAbsoluteMouseCollection.Text())) {
            const InstallCommand c = DevconUpdateCommand(system, own);
            port.RunAndWait(c.program, c.parameters, c.folder);
            updated = true;
        }
        if (updated) port.RunAndWait(secure.program, secure.parameters, secure.folder);
        return 0;
    }
    // A command that does not start is not reported; the next one still runs.
    for (const InstallCommand& c : {DevconInstallCommand(system, own), DevconUpdateCommand(system, own), secure})
        port.RunAndWait(c.program, c.parameters, c.folder);
    // The library stays loaded and is not ended: both go with the process.
    return 0;
}

} // namespace tw3::installer
