// POSIX calls only.
//
// The process's built-in platform, and the helpers every facility of the backend shares: the
// thread's last error, the errno translation and the path conversion.
#include "platform/posix/platform.h"

#include <cerrno>
#include <cstring>

namespace kavro::platform {

IPlatform& SystemPlatform() {
    // Never destroyed: exports may still run from other libraries' destructors at exit.
    static posix::CPosixPlatform* const platform = new posix::CPosixPlatform();
    return *platform;
}

namespace posix {

namespace {
thread_local DWORD t_nLastError = 0;
}

DWORD CPosixPlatform::GetLastError() { return t_nLastError; }

namespace detail {

void SetLastError(DWORD error) { t_nLastError = error; }

DWORD TranslateErrno(int error) {
    switch (error) {
        case 0: return 0;
        case ENOENT: return kERROR_FILE_NOT_FOUND;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return kERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR: return kERROR_ACCESS_DENIED;
        case EBADF: return kERROR_INVALID_HANDLE;
        case ENOMEM:
        case EAGAIN: return kERROR_NOT_ENOUGH_MEMORY;
        case EINVAL: return kERROR_INVALID_PARAMETER;
        case ERANGE: return kERROR_INSUFFICIENT_BUFFER;
        case ENOEXEC:
        case ELIBBAD: return kERROR_BAD_EXE_FORMAT;
        default: return kERROR_ACCESS_DENIED;
    }
}

std::string ToNativePath(std::string_view path) {
    std::string native;
    ToNativePath(path, native);
    return native;
}

const std::string& ToNativePath(std::string_view path, std::string& out) {
    out.assign(path);
    // A path holds few backslashes: find them (memchr), do not test every character.
    for (size_t at = out.find('\\'); at != std::string::npos; at = out.find('\\', at + 1))
        out[at] = '/';
    return out;
}

std::string ToOpenerArgument(std::string_view file) {
    if (IsWebAddress(file)) return std::string(file);
    // A relative name that starts with "-" would reach the opener as one of its options
    // (xdg-open --manual); "./" keeps it the same name and makes it a name.
    std::string path = ToNativePath(file);
    if (!path.empty() && path.front() == '-') path.insert(0, "./");
    return path;
}

UINT CopyOrNeed(std::string_view text, char* buffer, UINT size) {
    if (buffer == nullptr || text.size() + 1 > size) return static_cast<UINT>(text.size() + 1);
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return static_cast<UINT>(text.size());
}

}  // namespace detail
}  // namespace posix
}  // namespace kavro::platform
