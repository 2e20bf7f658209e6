// The posix settings of one tool run: --registry and --devices, and the device file in effect.
#pragma once

#include <string>

#include "platform/platform.h"

namespace kavro::tool {

// A problem with the configuration: the tool prints `what()` on one line and exits with 2.
struct ConfigError {
    std::string message;
};

// `path` made absolute against the current folder; an empty or absolute path as it is.
//   "report.html" started in /home/a -> "/home/a/report.html"
std::string AbsolutePath(const std::string& path);

// Puts --registry and --devices in place for this run, before the library reads anything:
// they become KAVRO_REGISTRY and KAVRO_DEVICE_INFO of the process, which the posix layer reads
// in place of its defaults. Empty arguments leave the environment alone. Throws ConfigError
// when the registry file named here or in KAVRO_REGISTRY cannot be read.
void ApplySettings(const std::string& registryFile, const std::string& deviceFile);

// Where the registry file or the device file of this run was named, for people: "--registry"
// or "--devices" when that option gave it, else "$KAVRO_REGISTRY" or "$KAVRO_DEVICE_INFO"
// when the variable is set, else empty.
std::string RegistrySource();
std::string DeviceFileSource();

// The device file that the built-in service reads: KAVRO_DEVICE_INFO when set, else the
// registry's DeviceInfo value under HKLM\Software\Tarnwick\Vistane\Kavro\Posix, else
// /etc/kavro/devices.ini. Empty when the setting says there is none.
std::string DeviceFilePath(platform::IPlatform& system);

// Why `path` cannot be read as a file, in the system's own words ("Permission denied", "Is a
// directory", "No such file or directory"), or "not a regular file"; empty when it can. The
// library reads an unreadable database as an empty one and says nothing, so the tool asks.
std::string ReadProblem(const std::string& path);

// Reads the device file; throws ConfigError naming the file and the reason when it cannot.
std::string ReadDeviceFile(const std::string& path);

// The current device of the device file as a device identifier: "#" before [Service]
// CurrentDevice, as the client builds it. Throws ConfigError when the file names none, or
// names one that already starts with "#" (the identifier would be "##...", matching nothing).
std::string CurrentDeviceId(const std::string& deviceFile);

}  // namespace kavro::tool
