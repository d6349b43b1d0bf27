// Pictures of the skin: the background and mask through the OLE picture loader, the state sheets
// through GDI+, and the window region cut from a mask.
#pragma once

#include "client/ui/win32/winapi.h"
#include "common/win32/owners.h"

#include <string>

namespace tw3::ui::win32 {

// GDI+ for the life of the program: started before the first sheet is decoded, shut down at exit.
class GdiplusSession {
public:
    GdiplusSession() noexcept;
    GdiplusSession(const GdiplusSession&) = delete;
    GdiplusSession& operator=(const GdiplusSession&) = delete;
    ~GdiplusSession();
    bool Started() const noexcept { return token_ != 0; }

private:
    ULONG_PTR token_ = 0;
};

// Reads a bitmap, JPEG or GIF file with the system picture loader. The file is opened with read
// sharing and must be read whole; the picture's own bitmap belongs to the picture, so the result is
// a copy that the caller owns. Nothing on any failure.
tw3::win32::UniqueBitmap LoadPictureFile(const std::wstring& path);

// The window region of the pixels outside [colour, colour + tolerance] (per channel, COLORREF byte
// order), built from row runs a batch at a time. Nothing when no memory DC or DIB section can be made.
tw3::win32::UniqueRegion RegionFromMask(HBITMAP mask, COLORREF colour, COLORREF tolerance);

} // namespace tw3::ui::win32
