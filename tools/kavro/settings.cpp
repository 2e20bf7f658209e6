// The posix settings of one tool run.
#include "settings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_read.h"
#include "platform/posix/registry_file.h"
#include "platform/posix/settings.h"
#include "service/device_file_service.h"
#include "service/profile_reader.h"

namespace kavro::tool {

using namespace kavro::platform;

namespace {


// Reads the file, so that a directory, a FIFO or an unreadable file is caught here and not
// later as a silently empty configuration.
bool Readable(const std::string& path, std::string& reason) {
    std::string bytes;
    return ReadToolFile(path, bytes, &reason, MaxConfigBytes());
}

}  // namespace

std::string AbsolutePath(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    std::string cwd(4096, '\0');
    while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
        if (errno != ERANGE) return path;
        cwd.resize(cwd.size() * 2);
    }
    cwd.resize(std::strlen(cwd.c_str()));
    return cwd + "/" + path;
}

namespace {
bool g_registryOption = false;
bool g_devicesOption = false;
}  // namespace

std::string RegistrySource() {
    if (g_registryOption) return "--registry";
    const char* v = std::getenv("KAVRO_REGISTRY");
    return v != nullptr && *v != '\0' ? "$KAVRO_REGISTRY" : "";
}

std::string DeviceFileSource() {
    if (g_devicesOption) return "--devices";
    return std::getenv("KAVRO_DEVICE_INFO") != nullptr ? "$KAVRO_DEVICE_INFO" : "";
}

void ApplySettings(const std::string& registryFile, const std::string& deviceFile) {
    g_registryOption = !registryFile.empty();
    g_devicesOption = !deviceFile.empty();
    // Made absolute: the library changes the current directory while it works (WinHelp, HTML
    // Help and program links), and the posix layer reads its settings anew for every query,
    // so a relative name would stop meaning the same file after the first such link.
    if (!registryFile.empty()) setenv("KAVRO_REGISTRY", AbsolutePath(registryFile).c_str(), 1);
    if (!deviceFile.empty()) setenv("KAVRO_DEVICE_INFO", AbsolutePath(deviceFile).c_str(), 1);
    for (const char* variable : {"KAVRO_REGISTRY", "KAVRO_DEVICE_INFO"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0' && *value != '/')
            setenv(variable, AbsolutePath(value).c_str(), 1);
    }

    // A registry file that someone named and that is not there would otherwise read as an
    // empty registry: every setting at its default and no error anywhere.
    const char* registry = std::getenv("KAVRO_REGISTRY");
    if (registry != nullptr && *registry != '\0') {
        std::string reason;
        if (!Readable(registry, reason))
            throw ConfigError{"cannot read the registry file " + std::string(registry) + ": " +
                              reason};
    }
}

std::string ReadProblem(const std::string& path) {
    auto Reason = [] { return std::string(std::strerror(errno)); };
    if (path.empty()) return std::strerror(ENOENT);
    // Non-blocking: a FIFO put where a file should be must not stop the tool.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Reason();
    std::string problem;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        problem = Reason();
    } else if (S_ISDIR(info.st_mode)) {
        problem = std::strerror(EISDIR);
    } else if (!S_ISREG(info.st_mode)) {
        problem = "not a regular file";
    } else {
        char byte;
        if (::read(fd, &byte, 1) < 0) problem = Reason();
    }
    ::close(fd);
    return problem;
}

std::string DeviceFilePath(IPlatform&) {
    // The posix layer's own reading of the setting, so that the tool and the service it
    // drives agree on the file.
    return platform::posix::settings::DeviceInfoPath();
}

namespace {

// Where the device file's path comes from, for an error about it: the variable, the registry
// file's value, or the default, and then why the registry file did not name one.
std::string DeviceFileOrigin() {
    if (std::getenv("KAVRO_DEVICE_INFO") != nullptr) return " (from KAVRO_DEVICE_INFO)";
    const std::string registry = platform::posix::settings::RegistryFilePath();
    platform::posix::CRegistryFile file;
    std::string bytes;
    if (!ReadToolFile(registry, bytes, nullptr, MaxConfigBytes()))
        return " (the default: the registry file " + registry + " cannot be read)";
    if (!file.Parse(bytes))
        return " (the default: the registry file " + registry +
               " is not read as one, its first line is not REGEDIT4)";
    if (file.Value("HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro\\Posix", "DeviceInfo"))
        return " (the registry file " + registry + "'s DeviceInfo)";
    std::string why = " (the default: the registry file " + registry + " sets no DeviceInfo";
    for (const platform::posix::RegistryIssue& issue : file.Issues())
        why += "; its line " + std::to_string(issue.nLine) + " was ignored: " + issue.strReason;
    return why + ")";
}

}  // namespace

std::string ReadDeviceFile(const std::string& path) {
    if (path.empty())
        throw ConfigError{"no device file is set (KAVRO_DEVICE_INFO or the registry's DeviceInfo "
                          "value is empty)"};
    std::string reason, bytes;
    if (!ReadToolFile(path, bytes, &reason, MaxConfigBytes()))
        throw ConfigError{"cannot read the device file " + path + DeviceFileOrigin() + ": " +
                          reason};
    return bytes;
}

std::string CurrentDeviceId(const std::string& deviceFile) {
    std::string current = service::CDeviceFile(deviceFile).CurrentDevice();
    if (current.empty())
        throw ConfigError{"no --device given, and the device file " + deviceFile +
                          " names no current device ([Service] CurrentDevice)"};
    if (current.front() == '#')
        throw ConfigError{"the device file " + deviceFile + " names the current device \"" +
                          current + "\" with a leading '#': the identifier becomes \"#" + current +
                          "\", which matches no device; write CurrentDevice=" + current.substr(1) +
                          " (see kavro doctor)"};
    return "#" + current;
}

}  // namespace kavro::tool
