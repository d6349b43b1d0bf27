#include "client/profiles/profile_list.h"

#include <algorithm>
#include <charconv>
#include <climits>

#include "client/profiles/profile_messages.h"
#include "common/protocol.h"

namespace tw3 {

namespace {

constexpr char16_t kCountValue[] = u"PROFILE00";
constexpr char16_t kActiveValue[] = u"ACTIVE";
constexpr char16_t kRecordDelayValue[] = u"RecordDelay";
constexpr char16_t kFlipValue[] = u"Flip";
constexpr char16_t kAbsentPath[] = u"NA";

// Absent and malformed text give the same fallback; repairRecordDelay has to tell them apart and
// reads the text itself.
int ReadNumber(SettingsStore& settings, std::u16string_view name, int fallback) {
    const auto text = settings.ReadString(name);
    if (!text) return fallback;
    return ParseDecimal(*text).value_or(fallback);
}

} // namespace

std::u16string ProfileValueName(long long position) {
    std::u16string digits = DecimalText(position);
    // 7 becomes PROFILE07, while 100 keeps its three digits as PROFILE100.
    if (digits.size() < 2) digits.insert(0, 2 - digits.size(), u'0');
    return u"PROFILE" + digits;
}

std::optional<int> ParseDecimal(std::u16string_view text) noexcept {
    // Leading zeros carry nothing; what is left of a number fits a few bytes, and a text with
    // anything but ASCII in it is not a number.
    const bool negative = !text.empty() && text.front() == u'-';
    std::u16string_view body = text.substr(negative ? 1 : 0);
    while (body.size() > 1 && body.front() == u'0') body.remove_prefix(1);
    char digits[16];
    size_t n = 0;
    if (negative) digits[n++] = '-';
    // One slot stays reserved for the sign, so at most 15 digits fit after the leading zeros are
    // gone.
    if (body.size() > sizeof digits - 1) return std::nullopt;
    for (char16_t c : body) {
        // Without this check the narrowing cast could turn a foreign character into a digit:
        // U+0135 would become 0x35, which is '5'.
        if (c > 0x7F) return std::nullopt;
        digits[n++] = static_cast<char>(c);
    }
    int value = 0;
    // from_chars stops at the first character it can't use, so "12x" leaves end short of the
    // buffer's end; empty text, a lone minus and 3000000000 come back as errors.
    const auto [end, error] = std::from_chars(digits, digits + n, value);
    // The smallest int has no positive counterpart; the stored values never held it.
    if (error != std::errc{} || end != digits + n || value == INT_MIN) return std::nullopt;
    return value;
}

std::u16string DecimalText(long long value) {
    const bool negative = value < 0;
    unsigned long long magnitude = static_cast<unsigned long long>(value);
    // Negating in unsigned arithmetic also works for the smallest long long, where negating the
    // signed value would overflow.
    if (negative) magnitude = 0ull - magnitude;
    std::u16string out;
    // The body runs once even for zero, which gives "0" rather than empty text.
    do {
        out.insert(out.begin(), static_cast<char16_t>(u'0' + magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) out.insert(out.begin(), u'-');
    return out;
}

int profileCount(SettingsStore& settings) {
    const int n = ReadNumber(settings, kCountValue, -1);
    if (n == -1) settings.WriteString(kCountValue, u"0");
    // Every profile is a menu item, a row of the manager and a list of program links: a count
    // beyond what the menu holds would keep the window thread looping and allocating for ever.
    return std::clamp(n, 0, kProfileCountMax);
}

std::u16string profilePath(SettingsStore& settings, int index) {
    // The index may be any number the registry held, the largest one included.
    return settings.ReadString(ProfileValueName(static_cast<long long>(index) + 1)).value_or(kAbsentPath);
}

int activeProfileIndex(SettingsStore& settings) { return ReadNumber(settings, kActiveValue, -1); }

void setActiveProfileIndex(SettingsStore& settings, int index) {
    settings.WriteString(kActiveValue, DecimalText(index));
}

std::u16string ProfileDisplayName(std::u16string_view path) {
    const size_t slash = path.find_last_of(u"\\/:");
    std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
    // The folder is already cut off, so a dot in a folder name has no effect. Only the last
    // extension goes: "game.v2.tw3" gives "game.v2".
    const size_t dot = name.rfind(u'.');
    if (dot != std::u16string_view::npos) name = name.substr(0, dot);
    return std::u16string(name);
}

ProfileMenu BuildProfileMenu(SettingsStore& settings) {
    ProfileMenu menu;
    const int n = profileCount(settings);
    menu.items.push_back({kProfileMenuBuiltIn, msg::kBuiltInProfileName});
    menu.items.push_back({0, u""});
    for (int i = 0; i < n; ++i)
        menu.items.push_back({kProfileMenuFirst + i, ProfileDisplayName(profilePath(settings, i))});
    const int active = activeProfileIndex(settings);
    // Profile i sits two places down, after the built-in item and the separator: active 0 checks
    // position 2. An index past the list checks nothing and leaves activeName empty.
    const long long position = active == -1 ? 0 : static_cast<long long>(active) + 2;
    // The separator at position 1 is never checked; -2 lands on the built-in profile like -1.
    if (position != 1 && position >= 0 && position < static_cast<long long>(menu.items.size())) {
        menu.checkedPosition = static_cast<int>(position);
        menu.items[static_cast<size_t>(position)].checked = true;
        menu.activeName = menu.items[static_cast<size_t>(position)].text;
    }
    menu.tooltip = msg::kActiveProfileTooltip + menu.activeName;
    return menu;
}

ProfileMenu rebuildProfileMenu(SettingsStore& settings, WindowPort& window, bool firstTime) {
    ProfileMenu menu = BuildProfileMenu(settings);
    window.SetProfileMenu(menu, firstTime);
    return menu;
}

void switchProfile(ProfileContext& ctx, DialogsPort& dialogs, int command) {
    const int n = profileCount(ctx.settings);
    int active = command - kProfileMenuFirst;
    // The built-in command 9000 gives -1 directly; a command beyond the current count also selects
    // the built-in profile.
    if (active >= n || active < 0) active = -1;
    // Tested before the active index is written, so a refused switch leaves the old profile
    // active.
    if (dialogs.IsEditDialogOpen()) {
        ctx.prompts.ShowMessage(msg::kCloseEditDialogsFirst);
        return;
    }
    if (dialogs.IsManagerOpen() && dialogs.IsManagerDirty()) {
        if (!ctx.prompts.AskYesNo(msg::kDropManagerChanges)) return;
        setActiveProfileIndex(ctx.settings, active);
        dialogs.RefillManager();
    } else {
        setActiveProfileIndex(ctx.settings, active);
        if (dialogs.IsManagerOpen()) dialogs.CheckManagerRow(active);
    }
    loadActiveProfile(ctx, false);
    rebuildProfileMenu(ctx.settings, ctx.window, false);
}

void storeProfileList(ProfileContext& ctx, DialogsPort& dialogs, const std::vector<ProfileRow>& rows, int checkedRow) {
    for (size_t i = 0; i < rows.size(); ++i) {
        // Folder and name are joined as they are, so the folder must bring its own separator. Row
        // 0 goes to PROFILE01, since PROFILE00 holds the count.
        ctx.settings.WriteString(ProfileValueName(static_cast<int>(i) + 1), rows[i].folder + rows[i].name + u".tw3");
    }
    ctx.settings.WriteString(kCountValue, DecimalText(static_cast<int>(rows.size())));
    const bool checked = checkedRow >= 0 && static_cast<size_t>(checkedRow) < rows.size();
    setActiveProfileIndex(ctx.settings, checked ? checkedRow : -1);
    loadActiveProfile(ctx, false);
    rebuildProfileMenu(ctx.settings, ctx.window, false);
    dialogs.MarkManagerClean();
    ctx.window.SetDirty(false);
}

int readRecordDelay(SettingsStore& settings) { return ReadNumber(settings, kRecordDelayValue, 0) == 1 ? 1 : 0; }

void writeRecordDelay(SettingsStore& settings, int value) {
    settings.WriteString(kRecordDelayValue, value == 1 ? u"1" : u"0");
}

int repairRecordDelay(SettingsStore& settings) {
    const auto text = settings.ReadString(kRecordDelayValue);
    if (!text) return 0;
    const auto stored = ParseDecimal(*text);
    // An empty optional differs from both numbers, so malformed text is reset here too and the
    // dereference below always has a value.
    if (stored != 0 && stored != 1) {
        settings.WriteString(kRecordDelayValue, u"0");
        return 0;
    }
    return *stored;
}

int readFlip(SettingsStore& settings) { return ReadNumber(settings, kFlipValue, 0); }

int toggleFlip(SettingsStore& settings) {
    const int next = readFlip(settings) == 0 ? 1 : 0;
    settings.WriteString(kFlipValue, next == 1 ? u"1" : u"0");
    return next;
}

} // namespace tw3
