// Keeps the input method away from a window and its children while the recorder listens.
//
// With a Chinese (or any) input method active, the keys a thread hook sees are VK_PROCESSKEY: the
// input method has taken them for its composition, and the recorder cannot tell which key was
// struck. Without an input context the keys arrive as themselves; the windows get their default
// context back when recording ends.
#pragma once

#include "client/ui/win32/winapi.h"

namespace tw3::ui {

class ImeDetach {
public:
    ImeDetach() = default;
    ImeDetach(const ImeDetach&) = delete;
    ImeDetach& operator=(const ImeDetach&) = delete;
    ~ImeDetach() { Restore(); }

    void Detach(HWND window) noexcept;
    void Restore() noexcept;

private:
    HWND window_ = nullptr;
};

} // namespace tw3::ui
