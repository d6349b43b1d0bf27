/*
 * Turns the arguments into a Request, walks a DevicePort through the steps of the command and
 * folds the result into an Outcome with an exit code and one line of text. Run parses first, so a
 * usage error reaches no port call, and then reads the INF's class, which the port must hold
 * before Install can create a device. Port calls report 0 or a Win32 error, and the first error
 * ends the sequence through Failed. The path and text helpers are pure string work and keep
 * nothing between calls.
 */
#include "installer/devcon/devcon_core.h"

namespace tw3::devcon {
namespace {

constexpr char16_t kPrefix[] = u"devcon: ";
constexpr char16_t kUsageLine[] = u"usage: devcon install INF HWID | devcon update INF HWID";

bool IsSeparator(char16_t c) noexcept { return c == u'\\' || c == u'/'; }
bool IsLetter(char16_t c) noexcept { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
// Also true for "D:x", which has a drive but is not absolute; SplitRoot asks for a separator after
// the colon as well.
bool HasDrive(std::u16string_view p) noexcept { return p.size() >= 2 && IsLetter(p[0]) && p[1] == u':'; }
// Folds only A to Z, so comparisons do not depend on the locale.
char16_t Folded(char16_t c) noexcept { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// The root of an absolute path ("X:" or "\\server\share") and what follows it.
bool SplitRoot(std::u16string_view p, std::u16string& root, std::u16string_view& rest) {
    if (HasDrive(p) && p.size() > 2 && IsSeparator(p[2])) {
        root = p.substr(0, 2);
        rest = p.substr(2);
        return true;
    }
    if (p.size() > 2 && IsSeparator(p[0]) && IsSeparator(p[1]) && !IsSeparator(p[2])) {
        // For "\\srv\pub\x" server stops at 5 and share at 9, which gives the root "\\srv\pub" and
        // the rest "\x".
        size_t server = 2;
        while (server < p.size() && !IsSeparator(p[server])) ++server;
        size_t share = server + 1;
        while (share < p.size() && !IsSeparator(p[share])) ++share;
        if (share <= server + 1 || server >= p.size()) return false; // no share name
        root = u"\\\\";
        root.append(p.substr(2, server - 2)).append(u"\\").append(p.substr(server + 1, share - server - 1));
        rest = share < p.size() ? p.substr(share) : std::u16string_view{};
        return true;
    }
    return false;
}

// Segments are views into the caller's text, which must outlive the vector. A ".." with nothing
// left to remove is dropped, and that is what stops a path at its root.
void AddSegments(std::vector<std::u16string_view>& segments, std::u16string_view rest) {
    size_t i = 0;
    while (i < rest.size()) {
        size_t end = i;
        while (end < rest.size() && !IsSeparator(rest[end])) ++end;
        const std::u16string_view segment = rest.substr(i, end - i);
        if (segment == u"..") {
            if (!segments.empty()) segments.pop_back();
        } else if (!segment.empty() && segment != u".") {
            segments.push_back(segment);
        }
        i = end + 1;
    }
}

// Both parts feed one list, so a ".." in rest can remove a segment of base: "C:" with "\dir\sub"
// and "..\x.inf" gives "C:\dir\x.inf".
std::u16string Joined(const std::u16string& root, std::u16string_view base, std::u16string_view rest) {
    std::vector<std::u16string_view> segments;
    AddSegments(segments, base);
    AddSegments(segments, rest);
    std::u16string path = root;
    for (std::u16string_view s : segments) path.append(u"\\").append(s);
    // A bare "C:" would mean the current folder of that drive, so a root without segments gets its
    // backslash.
    if (segments.empty()) path += u'\\';
    return path;
}

std::u16string Decimal(uint32_t value) {
    std::u16string digits;
    // The body runs once before the test, so 0 gives "0" and not an empty text.
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value != 0);
    return digits;
}

std::u16string Hex8(uint32_t value) {
    std::u16string digits(8, u'0');
    // Fills from the right, one hex digit per four bits, and the leading zeros stay: 0x1F becomes
    // "0000001F".
    for (int i = 7; i >= 0; --i, value >>= 4) {
        const unsigned d = value & 0xFu;
        digits[i] = static_cast<char16_t>(d < 10 ? u'0' + d : u'A' + d - 10);
    }
    return digits;
}

std::u16string Quoted(std::u16string_view s) { return u"\"" + std::u16string(s) + u"\""; }

// "Win32 error 2 (0x00000002): <the system's text>", with the text kept to one line.
std::u16string ErrorPart(DevicePort& port, uint32_t error) {
    std::u16string part = u"Win32 error " + Decimal(error) + u" (0x" + Hex8(error) + u")";
    // The system's texts end in a line break and may break lines inside: one line, spaces collapsed.
    std::u16string text;
    // White space is only remembered here and written before the next visible character, so runs
    // shrink to one space and those at either end vanish: "Not\r\nfound.\r\n" ends as "Not found"
    // once the full stop is cut too.
    bool space = false;
    for (char16_t c : port.ErrorText(error)) {
        if (c == u' ' || c == u'\r' || c == u'\n' || c == u'\t') {
            space = !text.empty();
            continue;
        }
        if (space) text += u' ';
        space = false;
        text += c;
    }
    while (!text.empty() && text.back() == u'.') text.pop_back();
    if (!text.empty()) part += u": " + text;
    return part;
}

Outcome Failed(DevicePort& port, const std::u16string& step, uint32_t error) {
    return {kStepFailed, {}, kPrefix + step + u" failed: " + ErrorPart(port, error)};
}

std::u16string RebootNote(bool reboot) { return reboot ? u"; a reboot is needed to finish" : u""; }

Outcome Install(const Request& r, DevicePort& port) {
    size_t present = 0;
    if (uint32_t e = port.CountPresentDevices(r.hardwareId, present))
        return Failed(port, u"looking for devices with hardware ID " + r.hardwareId, e);
    // A second root device would present a second virtual device: a device already there (an
    // earlier install whose driver did not take, say) gets the driver instead.
    const bool create = present == 0;
    if (create) {
        // Creating comes before registering, because the port registers the device it has just
        // made. A failure in either step returns without a removal, since no device has been
        // registered yet.
        if (uint32_t e = port.CreateRootDevice(r.hardwareId))
            return Failed(port, u"creating a root device with hardware ID " + r.hardwareId, e);
        if (uint32_t e = port.RegisterRootDevice()) return Failed(port, u"registering the new root device", e);
    }
    bool reboot = false;
    // The driver goes to present devices matched by hardware ID, so a new device must be
    // registered by now.
    if (uint32_t e = port.InstallDriver(r.inf, r.hardwareId, reboot)) {
        // The message is built from the install error before the cleanup runs; whatever the
        // removal does is only appended, and the exit code stays kStepFailed.
        Outcome failed = Failed(port, u"installing the driver of " + r.inf, e);
        // A registered device without its driver would only stand in the way of the next install.
        if (create) {
            bool removeReboot = false;
            if (uint32_t removeError = port.RemoveRootDevice(removeReboot)) {
                failed.err += u"; removing the new device failed too: " + ErrorPart(port, removeError);
            } else {
                failed.err += u"; the new device was removed" + RebootNote(removeReboot);
            }
        }
        return failed;
    }
    const std::u16string done =
        create ? u"installed " + r.inf + u" on a new root device with hardware ID " + r.hardwareId
               : u"a device with hardware ID " + r.hardwareId + u" was there already; installed " + r.inf + u" on it";
    return {kSucceeded, kPrefix + done + RebootNote(reboot), {}};
}

Outcome Update(const Request& r, DevicePort& port) {
    // The devices an install just started may still be coming up, and a driver the system is still
    // installing on them would land after ours and replace it.
    port.WaitForPendingInstalls();
    size_t present = 0;
    if (uint32_t e = port.CountPresentDevices(r.hardwareId, present))
        return Failed(port, u"looking for devices with hardware ID " + r.hardwareId, e);
    // An update never creates a device, so finding none is a failure here, while Install takes it
    // as the reason to make one.
    if (present == 0) return {kStepFailed, {}, kPrefix + (u"no present device has hardware ID " + r.hardwareId)};
    bool reboot = false;
    if (uint32_t e = port.InstallDriver(r.inf, r.hardwareId, reboot))
        return Failed(port, u"installing the driver of " + r.inf, e);
    return {kSucceeded,
            kPrefix +
                (u"installed " + r.inf + u" on " + Decimal(static_cast<uint32_t>(present)) +
                 (present == 1 ? u" device" : u" devices") + u" with hardware ID " + r.hardwareId) +
                RebootNote(reboot),
            {}};
}

} // namespace

bool SameDeviceId(std::u16string_view a, std::u16string_view b) noexcept {
    // Lengths must match, so a prefix is never taken for the whole identifier. ParseArguments uses
    // the same comparison for the command word.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Folded(a[i]) != Folded(b[i])) return false;
    }
    return true;
}

std::u16string AbsolutePath(std::u16string_view path, std::u16string_view currentFolder) {
    if (path.empty()) return {};
    // "\\?\" and "\\.\" name the path exactly as written; the system does not resolve them.
    if (path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) && (path[2] == u'?' || path[2] == u'.') &&
        IsSeparator(path[3])) {
        return std::u16string(path);
    }
    std::u16string root;
    std::u16string_view rest;
    // A path with its own root needs nothing from currentFolder, so it resolves even when that is
    // empty.
    if (SplitRoot(path, root, rest)) return Joined(root, {}, rest);

    std::u16string currentRoot;
    std::u16string_view currentRest;
    if (!SplitRoot(currentFolder, currentRoot, currentRest)) return {};
    // Only the root of the current folder counts here: "\drv\x.inf" in "D:\a" becomes
    // "D:\drv\x.inf".
    if (IsSeparator(path[0])) return Joined(currentRoot, {}, path);
    if (HasDrive(path)) {
        // "D:x": the system keeps a current folder per drive only for the drive we are on.
        if (currentRoot.size() == 2 && Folded(currentRoot[0]) == Folded(path[0]))
            return Joined(currentRoot, currentRest, path.substr(2));
        // From "C:\tmp", "D:x.inf" becomes "D:\x.inf".
        return Joined(std::u16string(path.substr(0, 2)), {}, path.substr(2));
    }
    return Joined(currentRoot, currentRest, path);
}

std::vector<std::u16string> SplitMultiString(const char16_t* units, size_t count) {
    std::vector<std::u16string> texts;
    if (units == nullptr) return texts;
    size_t i = 0;
    // The count is tested before the unit is read, so data without terminators is not overrun.
    // "A", 0, "B", 0, 0 gives two texts and stops at the last 0.
    while (i < count && units[i] != 0) {
        size_t end = i;
        while (end < count && units[end] != 0) ++end;
        texts.emplace_back(units + i, end - i);
        i = end + 1;
    }
    return texts;
}

ParseResult ParseArguments(const std::vector<std::u16string>& args, std::u16string_view currentFolder) {
    ParseResult result;
    // Leaves ok at false and returns a copy of the result, so each check below can report and
    // leave in one statement.
    auto fail = [&result](std::u16string line) {
        result.error = kPrefix + line;
        return result;
    };
    if (args.empty()) return fail(u"no command given; " + std::u16string(kUsageLine));
    if (SameDeviceId(args[0], u"install")) {
        result.request.command = Command::Install;
    } else if (SameDeviceId(args[0], u"update")) {
        result.request.command = Command::Update;
    } else {
        return fail(u"unknown command " + Quoted(args[0]) + u"; " + kUsageLine);
    }
    if (args.size() != 3) {
        // The command itself is not counted; args is not empty here, so the subtraction cannot
        // wrap.
        const size_t given = args.size() - 1;
        return fail(args[0] + u" takes an INF file and a hardware ID, not " + Decimal(static_cast<uint32_t>(given)) +
                    (given == 1 ? u" argument; " : u" arguments; ") + kUsageLine);
    }
    if (args[1].empty()) return fail(u"the INF file name is empty");
    if (args[2].empty()) return fail(u"the hardware ID is empty");
    result.request.inf = AbsolutePath(args[1], currentFolder);
    if (result.request.inf.empty()) return fail(u"cannot tell the full path of " + Quoted(args[1]));
    result.request.hardwareId = args[2];
    // Set last, so ok means that both the path and the hardware ID passed their checks.
    result.ok = true;
    return result;
}

Outcome Run(const std::vector<std::u16string>& args, std::u16string_view currentFolder, DevicePort& port) {
    const ParseResult parsed = ParseArguments(args, currentFolder);
    if (!parsed.ok) return {kUsage, {}, parsed.error};
    const Request& r = parsed.request;
    // Done for both commands, so an INF whose class cannot be read stops the run before any device
    // is counted or changed.
    if (uint32_t e = port.ReadInfClass(r.inf)) return Failed(port, u"reading the setup class of " + r.inf, e);
    return r.command == Command::Install ? Install(r, port) : Update(r, port);
}

} // namespace tw3::devcon
