// The recorder's keyboard hook: installed for the window thread only while the macro editor
// records, so it sees exactly the keys that reach the editor, and swallows what it records (Esc
// and Enter then never close the dialog).
#pragma once

#include <cstdint>
#include <functional>

#include "client/ui/win32/winapi.h"
#include "common/win32/owners.h"

namespace tw3::ui {

class RecorderHook {
public:
    // Gets each HC_ACTION event (virtual key, key data, tick); true swallows it.
    using Sink = std::function<bool(uint32_t virtualKey, uint32_t keyData, uint32_t tick)>;

    RecorderHook() = default;
    RecorderHook(const RecorderHook&) = delete;
    RecorderHook& operator=(const RecorderHook&) = delete;
    ~RecorderHook() { Remove(); }

    // One hook per thread: false when this thread already has one, or the system refuses it.
    bool Install(Sink sink);
    void Remove() noexcept;
    bool Installed() const noexcept { return hook_.Valid(); }

private:
    static LRESULT CALLBACK Procedure(int code, WPARAM wParam, LPARAM lParam) noexcept;
    static LRESULT ProcedureBody(int code, WPARAM wParam, LPARAM lParam) noexcept;

    tw3::win32::UniqueHook hook_;
    Sink sink_;
};

} // namespace tw3::ui
