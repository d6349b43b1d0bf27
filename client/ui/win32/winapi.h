// The window layer's system headers: common controls, OLE pictures and the GDI+ flat API on top of
// the suite's one <windows.h>.
#pragma once

#include "common/win32/winapi.h"

#include <commctrl.h>
#include <objidl.h>
#include <ocidl.h>
#include <olectl.h>
#include <shellapi.h>

// GDI+ needs the OLE types above.
#include <gdiplus.h>
