#include "installer/setup_aid/setup_aid_core.h"

namespace tw3::setup_aid {
namespace {

char16_t Folded(char16_t c) noexcept { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool SameText(std::u16string_view a, std::u16string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Folded(a[i]) != Folded(b[i])) return false;
    }
    return true;
}

bool EndsWith(std::u16string_view s, std::u16string_view end) noexcept {
    return s.size() >= end.size() && SameText(s.substr(s.size() - end.size()), end);
}

bool IsAbsolute(std::u16string_view p) noexcept {
    const bool drive = p.size() >= 3 && ((p[0] >= u'A' && p[0] <= u'Z') || (p[0] >= u'a' && p[0] <= u'z')) &&
                       p[1] == u':' && p[2] == u'\\';
    return drive || (p.size() > 2 && p[0] == u'\\' && p[1] == u'\\');
}

} // namespace

ClientSearch FindClients(const std::vector<ProcessEntry>& processes, uint32_t ownSession,
                         std::u16string_view clientName) {
    ClientSearch found;
    for (const ProcessEntry& p : processes) {
        if (!SameText(p.exeName, clientName)) continue;
        (p.session && *p.session == ownSession ? found.here : found.elsewhere).push_back(p.pid);
    }
    return found;
}

std::u16string ExpandUserFolder(std::u16string_view stored, std::u16string_view userProfile) {
    constexpr std::u16string_view kVariable = u"%USERPROFILE%";
    std::u16string path;
    size_t i = 0;
    while (i < stored.size()) {
        if (stored[i] != u'%') {
            path += stored[i++];
            continue;
        }
        if (stored.size() - i < kVariable.size() || !SameText(stored.substr(i, kVariable.size()), kVariable)) return {};
        path += userProfile;
        i += kVariable.size();
    }
    while (path.size() > 3 && path.back() == u'\\') path.pop_back();
    return IsAbsolute(path) ? path : std::u16string{};
}

bool IsProfileFile(std::u16string_view name) noexcept {
    // "x.tw3" itself; "x.tw3.bak" and the numbered backups after it, "x.tw3.2.bak" ...; and what a
    // save that was stopped left beside the file, "x.tw3.~<id>-<n>".
    const size_t at = [&] {
        for (size_t i = name.size(); i-- > 1;) {
            if (i + 4 <= name.size() && SameText(name.substr(i, 4), u".tw3")) return i;
        }
        return std::u16string_view::npos;
    }();
    if (at == std::u16string_view::npos) return false;
    const std::u16string_view rest = name.substr(at + 4);
    if (rest.empty() || SameText(rest, u".bak")) return true;
    if (rest.size() > 2 && rest.substr(0, 2) == u".~") return true;
    if (rest.size() > 5 && rest[0] == u'.' && EndsWith(rest, u".bak")) {
        const std::u16string_view number = rest.substr(1, rest.size() - 5);
        for (char16_t c : number) {
            if (c < u'0' || c > u'9') return false;
        }
        return true;
    }
    return false;
}

bool MayRestrictFolder(std::u16string_view folder, const std::vector<std::u16string>& systemFolders) {
    std::u16string f(folder);
    while (f.size() > 3 && f.back() == u'\\') f.pop_back();
    if (!IsAbsolute(f) || f.find(u"..") != std::u16string::npos || f.find(u'/') != std::u16string::npos) return false;
    // "X:\\" or "\\\\server\\share": a root.
    if (f.size() <= 3) return false;
    if (f[0] == u'\\') {
        const size_t share = f.find(u'\\', 2);
        if (share == std::u16string::npos || f.find(u'\\', share + 1) == std::u16string::npos) return false;
    }
    for (std::u16string s : systemFolders) {
        while (s.size() > 3 && s.back() == u'\\') s.pop_back();
        if (s.empty()) continue;
        // The folder is a system folder or holds one.
        if (SameText(f, s)) return false;
        if (s.size() > f.size() && SameText(std::u16string_view(s).substr(0, f.size()), f) && s[f.size()] == u'\\')
            return false;
    }
    return true;
}

} // namespace tw3::setup_aid
