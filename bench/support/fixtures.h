// Generated inputs of the benchmarks: link databases of a chosen size, the device file and the
// registry file that point the posix layer at them, and the floor read that every figure is
// measured against. Standard C++ only, so the Windows timing program builds the very same files.
//
//   CBenchDir dir("profile");                      // a fresh folder, removed on destruction
//   auto db = WriteLinkDatabase(dir.Path() + "/zvqkav10.kdb", {.nLinks = 10000});
//   FloorRead(db.strPath, "\n10000=");              // true: the key is in the file
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kavro::bench {

// A folder under the system's temporary folder, made fresh and removed with everything in it.
class CBenchDir {
public:
    explicit CBenchDir(const std::string& tag);
    ~CBenchDir();
    CBenchDir(const CBenchDir&) = delete;
    CBenchDir& operator=(const CBenchDir&) = delete;
    const std::string& Path() const { return m_strPath; }

private:
    std::string m_strPath;
};

// What a generated link database holds, in file order: [Products], [LinkNames], [Links].
struct DatabaseShape {
    int nProducts = 0;  // product records "1".."n", models P1..Pn-1 and the last one `strLastModel`
    std::string strLastModel = "M100";
    int nNames = 0;     // names Topic<id> for the first n link IDs
    int nLinks = 0;     // WL links with IDs kFirstLinkId, kFirstLinkId + 1, ...
};

inline constexpr int kFirstLinkId = 1000;

struct GeneratedDatabase {
    std::string strPath;
    size_t nBytes = 0;
};

// The record of link `id`, as the database stores it: a web link whose target needs no file.
std::string LinkRecord(int id);
// The name filed for link `id` in [LinkNames].
std::string LinkName(int id);

GeneratedDatabase WriteLinkDatabase(const std::string& path, const DatabaseShape& shape);

// The device file of the built-in service: device `deviceId` (e.g. "#Tarnwick#M100") with its
// help directory, and the same device as the service's current one.
void WriteDeviceFile(const std::string& path, const std::string& deviceId,
                     const std::string& helpDir);
// The machine-wide registry file: debug reporting off, the device file's path.
void WriteRegistryFile(const std::string& path, const std::string& deviceFile);

void WriteTextFile(const std::string& path, const std::string& text);

// The floor: open the file, read all of it, search it for `needle`. No parsing at all: any
// reader of the file has to do at least this much.
bool FloorRead(const std::string& path, const std::string& needle);

}  // namespace kavro::bench
