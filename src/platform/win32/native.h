// Win32 calls only.
// The system headers, included once the way every backend file wants them: no MFC, no
// min/max macros, the ANSI entry points named explicitly by each call.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
