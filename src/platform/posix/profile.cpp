// POSIX calls only.
//
// GetPrivateProfileStringA over the portable INI reader (service/profile_reader.h holds the
// reading rules, service/profile_copy.h the copy into the buffer). What this file adds is what
// the Windows call adds around the rules:
//   - The file is opened by its converted path (each "\" becomes "/") and read whole, never
//     blocking (a FIFO or a device is no profile) and within kMaxProfileBytes (regular_file.h).
//     A value is read through the profile cache (profile_cache.h), which keeps recently read
//     files parsed and reads a file again whenever the file system shows any change of it;
//     listing sections or keys reads the file anew.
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
#include <sys/stat.h>

#include <string>

#include "platform/posix/current_folder.h"
#include "platform/posix/platform.h"
#include "platform/posix/profile_cache.h"
#include "platform/posix/regular_file.h"
#include "platform/posix/thread_kept.h"
#include "service/profile_copy.h"
#include "service/profile_reader.h"

namespace kavro::platform::posix {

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

    std::string bytes;
    struct stat info {};
    bool unchanged = false;
    const bool read =
        fileName != nullptr && fileName[0] != '\0' &&
        ReadRegularFile(InCurrentFolder(detail::ToNativePath(fileName)), kMaxProfileBytes, bytes,
                        &info, &unchanged) == OpenStatus::kOk;
    std::string decoded;
    const std::string_view text =
        read ? service::PrepareProfileText(bytes, decoded) : std::string_view();

    if (appName == nullptr)
        return service::CopyProfileList(service::ListProfileSections(text), buffer, size);
    return service::CopyProfileList(service::ListProfileKeys(text, appName), buffer, size);
}

}  // namespace kavro::platform::posix
