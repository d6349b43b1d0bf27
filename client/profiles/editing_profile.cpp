/*
 * Changes the edited profile's texts, held in a table of kBindingCount entries, and keeps
 * textBytes_ equal to the sum of the filled entries' sizes.
 */
#include "client/profiles/editing_profile.h"

namespace tw3 {

EditingProfile::EditingProfile() : texts_(kBindingCount) {}

void EditingProfile::Unload() noexcept {
    for (TextEntry& e : texts_) {
        e.filled = false;
        // The swap gives the memory back, where clear() may keep it.
        std::u16string().swap(e.text);
    }
    textBytes_ = 0;
    std::vector<MacroRecord>().swap(macros_);
    block_.reset();
}

void EditingProfile::SetText(int index, std::u16string_view text) { SetText(index, std::u16string(text)); }

void EditingProfile::SetText(int index, std::u16string&& text) {
    TextEntry& e = texts_.at(static_cast<size_t>(index));
    // A text ends at its first NUL, as it would once written to a file.
    std::u16string copy(std::move(text));
    const size_t end = copy.find(u'\0');
    if (end != std::u16string::npos) copy.resize(end);
    // The old size must come off before e changes: replacing "ab" (6 bytes) with "abcd" (10) moves
    // the total by 4.
    textBytes_ -= e.Size();
    e.text = std::move(copy);
    e.filled = true;
    textBytes_ += e.Size();
}

void EditingProfile::ClearText(int index) noexcept {
    TextEntry& e = texts_[static_cast<size_t>(index)];
    textBytes_ -= e.Size();
    e.filled = false;
    std::u16string().swap(e.text);
}

} // namespace tw3
