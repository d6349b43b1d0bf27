// The Windows headers of devcon.exe: the suite's base set, SetupAPI, the driver-update function
// and the Plug and Play configuration manager.
#pragma once

#include "common/win32/winapi.h"

#include <cfgmgr32.h>
#include <newdev.h>
#include <setupapi.h>
