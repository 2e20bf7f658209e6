// What the win32 backend's tests share (a file per facility: message_text, files, registry,
// bstr, library, launch, system, locks, com, windows and win32_platform): the system's headers,
// the fixture folder's helpers and the one backend object they all call.
#pragma once

#include "platform/win32/native.h"

#include <gtest/gtest.h>

#include <oleauto.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/platform.h"
#include "platform/win32/win32_test_support.h"
#include "resources/messages.h"
#include "support/program_record.h"

namespace kavro::testing::win32 {

using namespace kavro::platform;
using kavro::platform::win32::CWin32Platform;

inline CWin32Platform g_platform;

}  // namespace kavro::testing::win32
