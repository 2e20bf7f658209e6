// A program that shows how the posix layer reads its environment: environment_test.cpp runs
// copies of it as another user, set-group-ID and not. It prints one `key=value` line each:
//   secure=<the kernel's AT_SECURE for this process>
//   opener=, winhelp=, htmlhelp=, log=, devices=, registry=   the settings as the layer has them
//   debug=<none, 1 or 0>                                      KAVRO_DEBUG's word on reporting
//   program=<where `kavro-probe-tool` is found on PATH, or none>
//   XDG_CACHE_HOME=, HOME=, TMPDIR=                           what the help cache reads, or unset
#include <sys/auxv.h>

#include <cstdio>
#include <optional>
#include <string>

#include "platform/posix/environment.h"
#include "platform/posix/launch_path.h"
#include "platform/posix/settings.h"

namespace {

void Line(const char* key, const std::string& value) {
    std::printf("%s=%s\n", key, value.c_str());
}

}  // namespace

int main() {
    namespace posix = kavro::platform::posix;
    namespace settings = posix::settings;
    Line("secure", std::to_string(::getauxval(AT_SECURE)));
    Line("opener", settings::Opener());
    Line("winhelp", settings::WinHelpViewer());
    Line("htmlhelp", settings::HtmlHelpViewer());
    Line("log", settings::MessageLogPath());
    Line("devices", settings::DeviceInfoPath());
    Line("registry", settings::RegistryFilePath());
    const std::optional<bool> debug = settings::DebugOverride();
    Line("debug", !debug ? "none" : *debug ? "1" : "0");
    Line("program", posix::FindProgram("kavro-probe-tool").value_or("none"));
    for (const char* name : {"XDG_CACHE_HOME", "HOME", "TMPDIR"}) {
        const char* value = posix::environment::Variable(name);
        Line(name, value != nullptr ? value : "unset");
    }
    return 0;
}
