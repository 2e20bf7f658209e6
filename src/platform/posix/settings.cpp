// POSIX calls only.
//
// The posix settings (see settings.h): the environment first, then the registry file.
#include "platform/posix/settings.h"

#include <cstdlib>

#include "platform/posix/registry_file.h"

namespace kavro::platform::posix::settings {

namespace {

constexpr const char* kPosixKey = "HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro\\Posix";

std::optional<std::string> FromFile(const char* valueName) {
    CRegistryFile file;
    if (!file.Load(RegistryFilePath())) return std::nullopt;
    const auto value = file.Value(kPosixKey, valueName);
    if (!value || (value->nType != kREG_SZ && value->nType != kREG_EXPAND_SZ))
        return std::nullopt;
    std::string text = value->strData;
    // The stored text ends with its NUL; anything after a NUL is not part of it.
    const size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return text;
}

std::optional<std::string> Setting(const char* valueName, const char* variable) {
    if (variable != nullptr) {
        if (const char* env = std::getenv(variable)) return std::string(env);
    }
    return FromFile(valueName);
}

}  // namespace

std::string RegistryFilePath() {
    const char* env = std::getenv("KAVRO_REGISTRY");
    return env != nullptr ? std::string(env) : std::string("/etc/kavro/registry.reg");
}

std::string DeviceInfoPath() {
    return Setting("DeviceInfo", "KAVRO_DEVICE_INFO").value_or("/etc/kavro/devices.ini");
}

std::string Opener() { return Setting("Opener", "KAVRO_OPENER").value_or("xdg-open"); }

bool IsOpenerCustom() { return Setting("Opener", "KAVRO_OPENER").has_value(); }

std::string WinHelpViewer() {
    return Setting("WinHelpViewer", "KAVRO_WINHELP_VIEWER").value_or("");
}

std::string MessageLogPath() { return Setting("MessageLog", "KAVRO_MESSAGE_LOG").value_or(""); }

std::string WindowsDirectory() { return Setting("WinDir", nullptr).value_or("/"); }

std::string SystemDirectory() { return Setting("SysDir", nullptr).value_or("/usr/lib"); }

}  // namespace kavro::platform::posix::settings
