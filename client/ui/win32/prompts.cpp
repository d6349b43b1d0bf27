#include "client/ui/win32/prompts.h"

#include <string>

#include "client/ui/model/window_texts.h"
#include "common/utf16.h"

namespace tw3::ui::win32 {

int ShowBox(HWND owner, std::u16string_view text, UINT style) noexcept {
    try {
        return MessageBoxW(owner, ToWString(text).c_str(), AsWide(text::kClientTitle), style);
    } catch (...) {
        return 0; // no memory for the text: the box is not shown, a question counts as No
    }
}

} // namespace tw3::ui::win32
