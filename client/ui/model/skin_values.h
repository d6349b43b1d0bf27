// What the skin's INI values mean: picture names joined to the skin folder, control rectangles,
// and the program folder taken from the module path. Portable, so the host tests and the fuzzer
// see exactly what the Win32 skin classes act on.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tw3::ui {

// x,y,w,h in the window's client coordinates; x,y are also the point of the state pictures that a
// skinned button shows.
struct ButtonRect {
    int x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const ButtonRect&, const ButtonRect&) = default;
};

// The rectangle of a control whose key is missing (or unusable): it stays a 1 x 1 speck at (1, 1).
inline constexpr ButtonRect kMissingButtonRect{1, 1, 1, 1};

// Larger than any window a skin could describe; a size or position beyond it is a damaged value.
inline constexpr int kMaxSkinExtent = 16384;

// Longest full path the skin accepts (MAX_PATH less its terminator).
inline constexpr std::size_t kMaxSkinPath = 259;

// The buffer sizes the skin reads its values into, terminator included.
inline constexpr std::size_t kScreenValueChars = 2047;
inline constexpr std::size_t kButtonValueChars = 260;

// "x,y,w,h" with optional blanks around each number; anything after a fourth comma is ignored (the
// default value "1,1,1,1,x" has such a field). A value that does not hold four whole numbers, or
// whose size is negative or beyond kMaxSkinExtent, gives nothing.
std::optional<ButtonRect> ParseButtonRect(std::wstring_view value) noexcept;

// The folder joined with a picture's file name; nothing when the name is empty or the result would
// not fit a path of kMaxSkinPath characters (a cut path would name another file).
std::optional<std::wstring> JoinSkinPath(std::wstring_view folder, std::wstring_view name);

// The folder part (without its last backslash) of a module path that GetModuleFileName wrote:
// `copied` characters into a buffer of `capacity`. A copy that filled the buffer may have been cut,
// and a path without a backslash has no folder: both give nothing.
std::optional<std::wstring> FolderOfModulePath(std::wstring_view buffer, std::size_t copied, std::size_t capacity);

// The folder part of an INI file's full path (the skin folder of a window).
std::wstring FolderOfPath(std::wstring_view path);

// Where a skin's values come from: the Win32 private-profile reader or, in the tests and the
// fuzzer, an INI text held in memory. An empty value counts as missing.
class SkinSource {
public:
    virtual ~SkinSource() = default;
    virtual std::optional<std::wstring> Lookup(std::wstring_view section, std::wstring_view key,
                                               std::size_t bufferChars) const = 0;
};

struct ScreenPictures {
    std::optional<std::wstring> background; // nothing: the skin cannot be applied
    std::optional<std::wstring> mask;
};

// [SCREEN] Main and Mask (Mask defaults to Main), each joined to the skin folder.
ScreenPictures ReadScreenPictures(const SkinSource& ini, std::wstring_view skinFolder);

// A [section] key's rectangle, or kMissingButtonRect.
ButtonRect ReadButtonRect(const SkinSource& ini, std::wstring_view section, std::wstring_view key);

// The key of a [BUTTONINFO2] arrow frame: the name followed by the frame number ("%s%d").
std::wstring ArrowFrameKey(std::wstring_view name, int frame);

} // namespace tw3::ui
