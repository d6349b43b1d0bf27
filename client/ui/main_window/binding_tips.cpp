#include "client/ui/main_window/binding_tips.h"

#include "client/records/profile_records.h"
#include "client/ui/model/window_texts.h"
#include "keycodes/key_tables.h"

namespace tw3::ui {
namespace {

constexpr char16_t kEllipsis[] = u"...";
constexpr char16_t kSeparator[] = u": ";

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }

std::u16string OneLine(std::u16string_view text) {
    std::u16string line(text);
    for (char16_t& u : line)
        if (u == u'\r' || u == u'\n' || u == u'\t') u = u' ';
    return line;
}

} // namespace

std::u16string ShortenedText(std::u16string_view text, size_t units) {
    if (text.size() <= units) return OneLine(text);
    size_t cut = units;
    // A cut right after a high surrogate would leave half a character. With a limit of 20 and a
    // pair at units 19 and 20, 19 units are kept.
    if (cut > 0 && IsHighSurrogate(text[cut - 1])) --cut;
    // The limit counts the kept text alone: 25 units cut to 20 come back as 23.
    return OneLine(text.substr(0, cut)) + kEllipsis;
}

std::u16string ShortenedPath(std::u16string_view path, size_t units) {
    if (path.size() <= units) return std::u16string(path);
    const size_t first = path.find(u'\\');
    const size_t last = path.rfind(u'\\');
    // With no backslash, or just one, there is no middle part to drop.
    if (first == std::u16string_view::npos || first == last) return ShortenedText(path, units);
    std::u16string kept = std::u16string(path.substr(0, first + 1)) + kEllipsis + std::u16string(path.substr(last));
    // A long file name can still exceed the limit, so the joined path is then cut like plain text.
    return kept.size() <= units ? kept : ShortenedText(kept, units);
}

std::u16string BindingTip(uint16_t kind, uint32_t payload, std::u16string_view text, const MacroNameOf& macroName) {
    std::u16string tip;
    switch (static_cast<BindingKind>(kind)) {
    case BindingKind::Blocked: return ui::text::kBlockedKey;
    case BindingKind::StopMacro: return ui::text::kStopMacroKey;
    case BindingKind::RemapKey:
        return std::u16string(ui::text::kRemappedKey) + kSeparator + KeyName(static_cast<KeyCode>(payload & 0xFFFF));
    case BindingKind::RunProgram:
        return std::u16string(ui::text::kProgramKey) + kSeparator + ShortenedPath(text, kTipPathUnits);
    case BindingKind::TypeText:
        return std::u16string(ui::text::kTextKey) + kSeparator + ShortenedText(text, kTipTextUnits);
    case BindingKind::PlayMacro: {
        tip = ui::text::kMacroKey;
        // A macro that is gone (deleted in another client, say) still says what the key would do.
        const auto name = macroName ? macroName(static_cast<uint16_t>(payload & 0xFFFF)) : std::nullopt;
        if (name) tip += kSeparator + ShortenedText(*name, kTipTextUnits);
        return tip;
    }
    case BindingKind::Default:
    default: return tip;
    }
}

} // namespace tw3::ui
