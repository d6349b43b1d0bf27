// Owners of Windows resources: one template, one policy per kind of resource, each saying what
// its invalid value is and how it is given back. Owners move but never copy; what they hold is
// given back exactly once, in the destructor or by Reset/Close.
//
//   UniqueHandle    kernel objects whose failure value is NULL (events, threads, timers, mutexes)
//   UniqueFile      handles whose failure value is INVALID_HANDLE_VALUE (CreateFile, pipes, devices)
//   UniqueRegKey    registry keys            UniqueModule   loaded libraries
//   UniqueGdi<T>    GDI objects (bitmaps, brushes, fonts, regions, pens)
//   UniqueMemoryDc  CreateCompatibleDC       UniqueIcon, UniqueCursor, UniqueMenu, UniqueHook
//   WindowDc        GetDC/ReleaseDC          SelectedObject  SelectObject, put back on scope exit
//   OleSession      OleInitialize/OleUninitialize on the owner's thread
#pragma once

#include "common/win32/winapi.h"

#include <ole2.h>

#include <utility>

namespace tw3::win32 {

template <typename Policy>
class Unique {
public:
    using Type = typename Policy::Type;

    Unique() noexcept = default;
    explicit Unique(Type value) noexcept : value_(value) {}
    Unique(const Unique&) = delete;
    Unique& operator=(const Unique&) = delete;
    Unique(Unique&& other) noexcept : value_(other.Release()) {}
    Unique& operator=(Unique&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    ~Unique() { Close(); }

    Type Get() const noexcept { return value_; }
    bool Valid() const noexcept { return value_ != Policy::Invalid(); }
    explicit operator bool() const noexcept { return Valid(); }

    // Gives back what is held (if anything) and takes the new value.
    void Reset(Type value = Policy::Invalid()) noexcept {
        if (Valid()) Policy::Close(value_);
        value_ = value;
    }
    // Gives back what is held; false when the system refused (a failed CloseHandle, say).
    bool Close() noexcept {
        if (!Valid()) return true;
        const bool ok = Policy::Close(value_);
        value_ = Policy::Invalid();
        return ok;
    }
    // Hands ownership to the caller.
    [[nodiscard]] Type Release() noexcept { return std::exchange(value_, Policy::Invalid()); }
    // For functions that return the resource through a pointer: what was held is given back first.
    Type* Out() noexcept {
        Reset();
        return &value_;
    }

private:
    Type value_ = Policy::Invalid();
};

namespace policy {
struct KernelHandle {
    using Type = HANDLE;
    static Type Invalid() noexcept { return nullptr; }
    static bool Close(Type h) noexcept { return CloseHandle(h) != 0; }
};
struct FileHandle {
    using Type = HANDLE;
    static Type Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static bool Close(Type h) noexcept { return CloseHandle(h) != 0; }
};
struct RegistryKey {
    using Type = HKEY;
    static Type Invalid() noexcept { return nullptr; }
    static bool Close(Type k) noexcept { return RegCloseKey(k) == ERROR_SUCCESS; }
};
struct Module {
    using Type = HMODULE;
    static Type Invalid() noexcept { return nullptr; }
    static bool Close(Type m) noexcept { return FreeLibrary(m) != 0; }
};
template <typename T>
struct GdiObject {
    using Type = T;
    static Type Invalid() noexcept { return nullptr; }
    static bool Close(Type o) noexcept { return DeleteObject(o) != 0; }
};
struct MemoryDc {
    using Type = HDC;
    static Type Invalid() noexcept { return nullptr; }
    static bool Close(Type dc) noexcept { return DeleteDC(dc) != 0; }
};
struct Icon {
    using Type = HICON;
    static Type Invalid() noexcept { return nullptr; }
    static bool Close(Type i) noexcept { return DestroyIcon(i) != 0; }
};
struct Cursor {
    using Type = HCURSOR;
    static Type Invalid() noexcept { return nullptr; }
    static bool Close(Type c) noexcept { return DestroyCursor(c) != 0; }
};
struct Menu {
    using Type = HMENU;
    static Type Invalid() noexcept { return nullptr; }
    static bool Close(Type m) noexcept { return DestroyMenu(m) != 0; }
};
struct Hook {
    using Type = HHOOK;
    static Type Invalid() noexcept { return nullptr; }
    static bool Close(Type h) noexcept { return UnhookWindowsHookEx(h) != 0; }
};
} // namespace policy

using UniqueHandle = Unique<policy::KernelHandle>;
using UniqueFile = Unique<policy::FileHandle>;
using UniqueRegKey = Unique<policy::RegistryKey>;
using UniqueModule = Unique<policy::Module>;
template <typename T>
using UniqueGdi = Unique<policy::GdiObject<T>>;
using UniqueBitmap = UniqueGdi<HBITMAP>;
using UniqueBrush = UniqueGdi<HBRUSH>;
using UniqueFont = UniqueGdi<HFONT>;
using UniqueRegion = UniqueGdi<HRGN>;
using UniquePen = UniqueGdi<HPEN>;
using UniqueMemoryDc = Unique<policy::MemoryDc>;
using UniqueIcon = Unique<policy::Icon>;
using UniqueCursor = Unique<policy::Cursor>;
using UniqueMenu = Unique<policy::Menu>;
using UniqueHook = Unique<policy::Hook>;

// A window's device context from GetDC, released to that window.
class WindowDc {
public:
    explicit WindowDc(HWND window) noexcept : window_(window), dc_(GetDC(window)) {}
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    ~WindowDc() {
        if (dc_) ReleaseDC(window_, dc_);
    }
    HDC Get() const noexcept { return dc_; }
    explicit operator bool() const noexcept { return dc_ != nullptr; }

private:
    HWND window_;
    HDC dc_;
};

// An object selected into a device context, with the one it replaced put back on scope exit.
class SelectedObject {
public:
    SelectedObject(HDC dc, HGDIOBJ object) noexcept : dc_(dc), previous_(SelectObject(dc, object)) {}
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;
    ~SelectedObject() {
        if (previous_ && previous_ != HGDI_ERROR) SelectObject(dc_, previous_);
    }

private:
    HDC dc_;
    HGDIOBJ previous_;
};

// OLE, and with it COM in a single-threaded apartment, on the calling thread for the owner's life:
// the picture decoder, the shell's verbs and the file dialogs ask for it on the thread that calls
// them. A thread whose COM already runs in another apartment (RPC_E_CHANGED_MODE) is left as it
// was: only a successful start is undone.
class OleSession {
public:
    OleSession() noexcept : result_(OleInitialize(nullptr)) {}
    OleSession(const OleSession&) = delete;
    OleSession& operator=(const OleSession&) = delete;
    ~OleSession() {
        if (SUCCEEDED(result_)) OleUninitialize();
    }
    bool Ok() const noexcept { return SUCCEEDED(result_); }

private:
    HRESULT result_;
};

// Finds functions of a loaded module by name, for BindFunctions (common/function_table.h).
inline auto ExportsOf(HMODULE module) noexcept {
    return [module](const char* name) noexcept -> void* {
        return module ? reinterpret_cast<void*>(GetProcAddress(module, name)) : nullptr;
    };
}

} // namespace tw3::win32
