// Shared by the Wine test programs: the fixture folder (made by setup_wine.sh, passed as
// --fixture=Z:\...), small file helpers and the wait for a started program's record.
#pragma once

#include <string>

namespace kavro::testing::win32 {

// The fixture folder in Windows form, without a final backslash.
const std::string& Fixture();
std::string FixturePath(const std::string& relative);  // Fixture() + "\" + relative
// The kavrolink.dll that the programs load: --library=PATH (an installed copy), else the
// fixture folder's.
std::string KavroLinkPath();

bool ReadTextFile(const std::string& path, std::string* pText);
void WriteTextFile(const std::string& path, const std::string& text);
// Waits up to `milliseconds` for `path` to exist, then reads it. False on time-out. The default
// is what a program started under Wine on a loaded machine of two cores needs at worst.
bool WaitForFile(const std::string& path, std::string* pText, unsigned milliseconds = 60000);
std::string CurrentDirectory();

}  // namespace kavro::testing::win32
