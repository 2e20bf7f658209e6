// POSIX calls only.
//
// GetPrivateProfileStringA over the portable INI reader (service/profile_reader.h holds the
// reading rules, service/profile_copy.h the copy into the buffer). What this file adds is what
// the Windows call adds around the rules:
//   - The file is opened by its converted path (each "\" becomes "/") and read with one read
//     of its whole size. A value is read through the profile cache (profile_cache.h), which
//     keeps recently read files parsed and reads a file again whenever the file system shows
//     any change of it; listing sections or keys reads the file anew.
//   - A missing, unreadable or empty-named file, a null file name, a missing section or key:
//     the default text, without its trailing blanks (as Windows drops them), a null default
//     being the empty text. A null file name does not mean win.ini here: there is none.
//   - A relative file name is taken from the process's current directory (Windows would look
//     in its own directory; the library always passes full paths).
//   - At most size - 1 characters and a NUL are copied; the result is the number copied.
//     A null buffer or a size of 0 copies nothing and gives 0.
//   - A null key lists the keys of the section, a null section the section names: each name
//     with its NUL, and one more NUL at the end. When the list does not fit, it is cut to
//     size - 2 characters followed by two NULs and the result is size - 2, as on Windows. A
//     missing file or section gives the empty list (the default is not used).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <string>

#include "platform/posix/current_folder.h"
#include "platform/posix/platform.h"
#include "platform/posix/profile_cache.h"
#include "platform/posix/thread_kept.h"
#include "service/profile_copy.h"
#include "service/profile_reader.h"

namespace kavro::platform::posix {

namespace {

// The whole file in one read (a loop only for the short reads that signals can cause).
bool ReadWholeFile(const std::string& path, std::unique_ptr<char[]>& data, size_t* size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    const auto want = static_cast<size_t>(info.st_size);
    data.reset(new (std::nothrow) char[want + 1]);
    if (!data) {
        ::close(fd);
        return false;
    }
    size_t have = 0;
    while (have < want) {
        const ssize_t got = ::read(fd, data.get() + have, want - have);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        have += static_cast<size_t>(got);
    }
    ::close(fd);
    *size = have;
    return true;
}

}  // namespace

DWORD CPosixPlatform::GetPrivateProfileStringA(const char* appName, const char* keyName,
                                              const char* defaultText, char* buffer,
                                              DWORD size, const char* fileName) {
    if (buffer == nullptr || size == 0) return 0;
    if (appName != nullptr && keyName != nullptr) {
        if (fileName != nullptr && fileName[0] != '\0') {
            thread_local CThreadKept<std::string> t_native;
            std::string local;
            std::string& native = t_native.Usable() ? t_native.value : local;
            detail::ToNativePath(fileName, native);
            const auto value = ReadProfileValue(InCurrentFolder(native), appName, keyName);
            if (value) return service::CopyProfileValue(*value, buffer, size);
        }
        return service::CopyProfileDefault(defaultText, buffer, size);
    }

    std::unique_ptr<char[]> data;
    size_t bytes = 0;
    const bool read = fileName != nullptr && fileName[0] != '\0' &&
                      ReadWholeFile(InCurrentFolder(detail::ToNativePath(fileName)), data, &bytes);
    std::string decoded;
    const std::string_view text =
        read ? service::PrepareProfileText(std::string_view(data.get(), bytes), decoded)
             : std::string_view();

    if (appName == nullptr)
        return service::CopyProfileList(service::ListProfileSections(text), buffer, size);
    return service::CopyProfileList(service::ListProfileKeys(text, appName), buffer, size);
}

}  // namespace kavro::platform::posix
