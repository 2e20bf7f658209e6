// Generated inputs of the benchmarks (see fixtures.h).
#include "support/fixtures.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

namespace kavro::bench {

namespace fs = std::filesystem;

// Tries random names until create_directory reports a new folder. An existing name gives false and
// another try, so the object does not adopt a folder it did not make, which matters because the
// destructor deletes everything in it.
CBenchDir::CBenchDir(const std::string& tag) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = "kavro-bench-" + tag + "-" + std::to_string(random() % 1000000007);
        const fs::path candidate = base / name;
        std::error_code error;
        if (fs::create_directory(candidate, error)) {
            m_strPath = candidate.string();
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder under " + base.string());
}

// The error_code overload keeps a failed removal from throwing out of a destructor; the failure is
// ignored.
CBenchDir::~CBenchDir() {
    std::error_code error;
    fs::remove_all(m_strPath, error);
}

// A pure function of the ID, because profile_bench compares what the readers return with this
// exact text. The title has a space ("Topic 1000"), unlike LinkName's "Topic1000".
std::string LinkRecord(int id) {
    const std::string n = std::to_string(id);
    std::string record = "Topic ";
    record.append(n).append(",WL,https://help.example.com/vistane/m100/topic").append(n);
    return record.append(".html");
}

std::string LinkName(int id) { return std::string("Topic").append(std::to_string(id)); }

// Binary mode keeps "\r\n" as given on any system. Closing before the test lets a failed flush
// count as a failure too.
void WriteTextFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
}

GeneratedDatabase WriteLinkDatabase(const std::string& path, const DatabaseShape& shape) {
    std::string text;
    text.reserve(static_cast<size_t>(shape.nLinks) * 80 + static_cast<size_t>(shape.nNames) * 24 +
                 static_cast<size_t>(shape.nProducts) * 24 + 64);
    // Windows line ends, as the suite's own databases are written.
    text += "[Products]\r\n";
    // With nProducts = 3 and the default model this writes "1=P1,p1", "2=P2,p2" and "3=M100,p3",
    // so a search for M100 has to pass the first two records.
    for (int i = 1; i <= shape.nProducts; ++i) {
        const std::string n = std::to_string(i);
        text.append(n).append("=");
        if (i == shape.nProducts)
            text.append(shape.strLastModel);
        else
            text.append("P").append(n);
        text.append(",p").append(n).append("\r\n");
    }
    text += "\r\n[LinkNames]\r\n";
    for (int i = 0; i < shape.nNames; ++i)
        text += LinkName(kFirstLinkId + i) + "=" + std::to_string(kFirstLinkId + i) + "\r\n";
    // [Links] has to stay the last section and end in a line break: hot_syscalls appends a record
    // to the finished file and expects it to be a link.
    text += "\r\n[Links]\r\n";
    for (int i = 0; i < shape.nLinks; ++i)
        text += std::to_string(kFirstLinkId + i) + "=" + LinkRecord(kFirstLinkId + i) + "\r\n";
    WriteTextFile(path, text);
    return {path, text.size()};
}

void WriteDeviceFile(const std::string& path, const std::string& deviceId,
                     const std::string& helpDir) {
    // The service's current device is written without its leading "#", as the service stores it.
    const std::string current =
        deviceId.empty() || deviceId[0] != '#' ? deviceId : deviceId.substr(1);
    // For "#Tarnwick#M100" the current device reads "Tarnwick#M100", while the section name keeps
    // its leading "#".
    WriteTextFile(path, "[Service]\nCurrentDevice=" + current + "\n\n[" + deviceId +
                            "]\n$HelpDir$=" + helpDir + "\n$Kavro_Product_DB$=zvokav08.def\n" +
                            "$UninstallDir$=/opt/vistane/app/bin\n$DefLangAbbrev$=enu\n");
}

void WriteRegistryFile(const std::string& path, const std::string& deviceFile) {
    WriteTextFile(path,
                  "Windows Registry Editor Version 5.00\n\n"
                  "[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro]\n"
                  "\"Debug\"=dword:00000000\n\n"
                  "[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro\\Posix]\n"
                  "\"DeviceInfo\"=\"" + deviceFile + "\"\n");
}

}  // namespace kavro::bench
