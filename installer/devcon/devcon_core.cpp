#include "installer/devcon/devcon_core.h"

#include "common/protocol.h"

namespace tw3::devcon {
namespace {

constexpr char16_t kPrefix[] = u"devcon: ";
constexpr char16_t kUsageLine[] = u"usage: devcon install INF HWID | devcon update INF HWID | devcon remove HWID | "
                                  u"devcon delete-driver INF | devcon remove-class-filter INF SERVICE | "
                                  u"devcon secure HWID";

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

std::u16string Counted(size_t n, const char16_t* one, const char16_t* many) {
    return Decimal(static_cast<uint32_t>(n)) + u" " + (n == 1 ? one : many);
}

// Every device with the ID goes, present or not: a device left behind unplugged would get the
// driver again at the next boot or rescan. A device that cannot be removed does not keep the
// others; the first failure is reported.
Outcome Remove(const Request& r, DevicePort& port) {
    size_t found = 0;
    if (uint32_t e = port.ListDevices(r.hardwareId, found))
        return Failed(port, u"looking for devices with hardware ID " + r.hardwareId, e);
    if (found == 0)
        return {kSucceeded, kPrefix + (u"no device has hardware ID " + r.hardwareId + u"; nothing removed"), {}};
    bool reboot = false;
    size_t removed = 0;
    uint32_t firstError = 0;
    for (size_t i = 0; i < found; ++i) {
        bool deviceReboot = false;
        if (uint32_t e = port.RemoveDevice(i, deviceReboot)) {
            if (!firstError) firstError = e;
            continue;
        }
        ++removed;
        reboot = reboot || deviceReboot;
    }
    if (firstError) {
        Outcome failed = Failed(port, u"removing a device with hardware ID " + r.hardwareId, firstError);
        failed.err += u"; removed " + Counted(removed, u"device", u"devices") + u" of " +
                      Decimal(static_cast<uint32_t>(found)) + RebootNote(reboot);
        return failed;
    }
    return {kSucceeded,
            kPrefix + (u"removed " + Counted(removed, u"device", u"devices") + u" with hardware ID " + r.hardwareId) +
                RebootNote(reboot),
            {}};
}

// The collections HIDCLASS makes of the virtual device are devices of their own, installed by
// the system's input INFs: the root device's INF secures only its own stack. Each collection
// gets the descriptor as a device property, which Plug and Play applies to the objects of its
// stack when the device starts again. The descriptor is the driver contract's, never one given
// on the command line.
Outcome Secure(const Request& r, DevicePort& port) {
    port.WaitForPendingInstalls(); // the collections of a device installed a moment ago
    size_t found = 0;
    if (uint32_t e = port.ListPresentDevicesByPrefix(r.hardwareId, found))
        return Failed(port, u"looking for devices with hardware IDs beginning " + r.hardwareId, e);
    if (found == 0)
        return {kSucceeded,
                kPrefix + (u"no device has a hardware ID beginning " + r.hardwareId + u"; nothing secured"),
                {}};
    bool reboot = false;
    for (size_t i = 0; i < found; ++i) {
        bool deviceReboot = false;
        if (uint32_t e = port.SecureDevice(i, kVirtualDeviceSecurity, deviceReboot)) {
            Outcome failed = Failed(port, u"securing a device with a hardware ID beginning " + r.hardwareId, e);
            failed.err += u"; secured " + Counted(i, u"device", u"devices") + u" of " +
                          Decimal(static_cast<uint32_t>(found)) + RebootNote(reboot);
            return failed;
        }
        reboot = reboot || deviceReboot;
    }
    return {
        kSucceeded,
        kPrefix +
            (u"secured " + Counted(found, u"device", u"devices") + u" with hardware IDs beginning " + r.hardwareId) +
            RebootNote(reboot),
        {}};
}

// Each upgrade with a newer driver version adds a package to the store: every one of them goes.
Outcome DeleteDriver(const Request& r, DevicePort& port) {
    const std::u16string name(FileNameOf(r.inf));
    std::vector<std::u16string> published;
    if (uint32_t e = port.FindDriverPackages(name, published))
        return Failed(port, u"looking for driver packages of " + name, e);
    if (published.empty())
        return {kSucceeded, kPrefix + (u"no driver package of " + name + u" is in the driver store"), {}};
    bool reboot = false;
    for (const std::u16string& inf : published) {
        bool packageReboot = false;
        uint32_t e = port.UninstallDriverPackage(inf, packageReboot);
        if (e == kProcNotFound) e = port.DeleteDriverPackageWithPnputil(std::u16string(FileNameOf(inf)));
        if (e) return Failed(port, u"deleting the driver package " + inf + u" of " + name, e);
        reboot = reboot || packageReboot;
    }
    return {kSucceeded,
            kPrefix +
                (u"deleted " + Counted(published.size(), u"driver package", u"driver packages") + u" of " + name +
                 u" from the driver store") +
                RebootNote(reboot),
            {}};
}

// A class filter whose service is gone stops every device of the class from starting (a machine
// without its mice), so the name goes from both lists wherever it stands.
Outcome RemoveClassFilter(const Request& r, DevicePort& port) {
    size_t taken = 0;
    for (ClassFilters which : {ClassFilters::Upper, ClassFilters::Lower}) {
        const char16_t* list = which == ClassFilters::Upper ? u"upper" : u"lower";
        std::vector<std::u16string> services;
        if (uint32_t e = port.ReadClassFilters(which, services))
            return Failed(port, std::u16string(u"reading the class's ") + list + u" filters", e);
        const std::vector<std::u16string> kept = WithoutService(services, r.service);
        if (kept.size() == services.size()) continue;
        if (uint32_t e = port.WriteClassFilters(which, kept))
            return Failed(port, std::u16string(u"writing the class's ") + list + u" filters", e);
        taken += services.size() - kept.size();
    }
    return {kSucceeded,
            kPrefix + (taken ? u"took " + r.service + u" out of the class filters of " + r.inf
                             : r.service + u" is no class filter of " + r.inf + u"; nothing changed"),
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

bool DeviceIdStartsWith(std::u16string_view id, std::u16string_view prefix) noexcept {
    return id.size() >= prefix.size() && SameDeviceId(id.substr(0, prefix.size()), prefix);
}

bool IsValidHardwareId(std::u16string_view id) noexcept {
    if (id.empty() || id.size() >= kMaxDeviceIdLength) return false;
    for (char16_t c : id) {
        if (c < 0x21 || c > 0x7F || c == u',') return false;
    }
    return true;
}

bool IsValidServiceName(std::u16string_view name) noexcept {
    if (name.empty() || name.size() > 256) return false;
    for (char16_t c : name) {
        if (c < 0x21 || c > 0x7E || c == u'/' || c == u'\\') return false;
    }
    return true;
}

std::vector<std::u16string> WithoutService(const std::vector<std::u16string>& services, std::u16string_view service) {
    std::vector<std::u16string> kept;
    for (const std::u16string& s : services) {
        if (!SameDeviceId(s, service)) kept.push_back(s);
    }
    return kept;
}

std::u16string_view FileNameOf(std::u16string_view path) noexcept {
    const size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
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
    auto fail = [&result](std::u16string line) {
        result.error = kPrefix + line;
        return result;
    };
    if (args.empty()) return fail(u"no command given; " + std::u16string(kUsageLine));
    struct Shape {
        const char16_t* name;
        Command command;
        const char16_t* takes; // what the arguments are, for the line that says they are wrong
        size_t count;
        bool inf, id, service;
    };
    static constexpr Shape kShapes[] = {
        {u"install", Command::Install, u"an INF file and a hardware ID", 2, true, true, false},
        {u"update", Command::Update, u"an INF file and a hardware ID", 2, true, true, false},
        {u"remove", Command::Remove, u"a hardware ID", 1, false, true, false},
        {u"delete-driver", Command::DeleteDriver, u"an INF file", 1, true, false, false},
        {u"remove-class-filter", Command::RemoveClassFilter, u"an INF file and a service name", 2, true, false, true},
        {u"secure", Command::Secure, u"the beginning of a hardware ID", 1, false, true, false},
    };
    const Shape* shape = nullptr;
    for (const Shape& s : kShapes) {
        if (SameDeviceId(args[0], s.name)) shape = &s;
    }
    if (!shape) return fail(u"unknown command " + Quoted(args[0]) + u"; " + kUsageLine);
    result.request.command = shape->command;
    const size_t given = args.size() - 1;
    if (given != shape->count) {
        return fail(args[0] + u" takes " + shape->takes + u", not " + Decimal(static_cast<uint32_t>(given)) +
                    (given == 1 ? u" argument; " : u" arguments; ") + kUsageLine);
    }
    size_t next = 1;
    if (shape->inf) {
        const std::u16string& inf = args[next++];
        if (inf.empty()) return fail(u"the INF file name is empty");
        result.request.inf = AbsolutePath(inf, currentFolder);
        if (result.request.inf.empty()) return fail(u"cannot tell the full path of " + Quoted(inf));
    }
    if (shape->id) {
        const std::u16string& id = args[next++];
        if (id.empty()) return fail(u"the hardware ID is empty");
        if (id.size() >= kMaxDeviceIdLength)
            return fail(u"the hardware ID is " + Decimal(static_cast<uint32_t>(id.size())) +
                        u" characters long; Windows takes at most 199");
        if (!IsValidHardwareId(id))
            return fail(u"the hardware ID holds a character Windows does not take in one (a space, a comma, a "
                        u"control or a non-ASCII character)");
        result.request.hardwareId = id;
    }
    if (shape->service) {
        const std::u16string& service = args[next++];
        if (!IsValidServiceName(service)) return fail(u"the service name " + Quoted(service) + u" is not one");
        result.request.service = service;
    }
    result.ok = true;
    return result;
}

Outcome Run(const std::vector<std::u16string>& args, std::u16string_view currentFolder, DevicePort& port) {
    const ParseResult parsed = ParseArguments(args, currentFolder);
    if (!parsed.ok) return {kUsage, {}, parsed.error};
    const Request& r = parsed.request;
    switch (r.command) {
    case Command::Remove: return Remove(r, port);
    case Command::DeleteDriver: return DeleteDriver(r, port);
    case Command::Secure: return Secure(r, port);
    default: break;
    }
    if (uint32_t e = port.ReadInfClass(r.inf)) return Failed(port, u"reading the setup class of " + r.inf, e);
    if (r.command == Command::RemoveClassFilter) return RemoveClassFilter(r, port);
    return r.command == Command::Install ? Install(r, port) : Update(r, port);
}

} // namespace tw3::devcon
