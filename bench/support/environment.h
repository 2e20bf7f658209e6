// The machine a benchmark runs on, made up for it: a help folder, a device file for the posix
// layer's built-in service and a registry file, and the environment variables that point the
// library at them (so nothing of the real machine's /etc/kavro is read). POSIX only.
//
//   CBenchEnvironment env("exports");   // before the first library call
//   WriteLinkDatabase(env.HelpDir() + "/zvqkav10.kdb", {.nLinks = 100000});
#pragma once

#include <string>

#include "support/fixtures.h"

namespace kavro::bench {

inline constexpr const char* kBenchDevice = "#Tarnwick#M100";

class CBenchEnvironment {
public:
    explicit CBenchEnvironment(const std::string& tag, const std::string& deviceId = kBenchDevice);
    const std::string& HelpDir() const { return m_strHelpDir; }
    const std::string& RegistryFile() const { return m_strRegistry; }
    const std::string& DeviceFile() const { return m_strDevices; }
    // Adds a device with its own help folder (made here) to the device file; returns the folder.
    std::string AddDevice(const std::string& deviceId, const std::string& folderName);
    // The primary link database of the device: HelpDir()/zvqkav10.kdb.
    std::string PrimaryDatabase() const { return m_strHelpDir + "/zvqkav10.kdb"; }

private:
    CBenchDir m_dir;
    std::string m_strHelpDir;
    std::string m_strRegistry;
    std::string m_strDevices;
};

}  // namespace kavro::bench
