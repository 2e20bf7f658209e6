// The made-up machine of a benchmark (see environment.h).
#include "support/environment.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace kavro::bench {

CBenchEnvironment::CBenchEnvironment(const std::string& tag, const std::string& deviceId)
    : m_dir(tag),
      m_strHelpDir(m_dir.Path() + "/help"),
      m_strRegistry(m_dir.Path() + "/registry.reg"),
      m_strDevices(m_dir.Path() + "/devices.ini") {
    std::filesystem::create_directories(m_strHelpDir);
    WriteDeviceFile(m_strDevices, deviceId, m_strHelpDir);
    WriteRegistryFile(m_strRegistry, m_strDevices);
    ::setenv("KAVRO_REGISTRY", m_strRegistry.c_str(), 1);
    ::setenv("KAVRO_DEVICE_INFO", m_strDevices.c_str(), 1);
    // A message log or a viewer of the real machine must not slow down or disturb a run.
    ::unsetenv("KAVRO_MESSAGE_LOG");
    ::unsetenv("KAVRO_WINHELP_VIEWER");
}

}  // namespace kavro::bench

namespace kavro::bench {

std::string CBenchEnvironment::AddDevice(const std::string& deviceId,
                                         const std::string& folderName) {
    const std::string folder = m_dir.Path() + "/" + folderName;
    std::filesystem::create_directories(folder);
    std::ofstream out(m_strDevices, std::ios::binary | std::ios::app);
    out << "\n[" << deviceId << "]\n$HelpDir$=" << folder << "\n$Kavro_Product_DB$=zvokav08.def\n";
    out.close();
    if (!out) throw std::runtime_error("cannot add to " + m_strDevices);
    return folder;
}

}  // namespace kavro::bench
