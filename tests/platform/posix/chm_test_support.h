// Compiled help files for the tests, made at test time: a help project of tests/fixtures/chm
// (KAVRO_CHM_FIXTURES) is copied into a folder and compiled there by chmcmd (KAVRO_CHMCMD),
// as an author would compile it. Also: reading back the file a "file://" URL names.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/posix/posix_test_support.h"

extern char** environ;

namespace kavro::testing {

// Compiles the project "<name>.hhp" in `folder`; the compiled file's path, or "" when chmcmd
// failed.
inline std::string CompileHelpFolder(const std::string& name, const std::string& folder,
                                     const std::string& output) {
    namespace fs = std::filesystem;
    const std::string project = name + ".hhp";
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const fs::path before = fs::current_path();
    fs::current_path(folder);
    std::vector<char*> argv{const_cast<char*>(KAVRO_CHMCMD), const_cast<char*>("--no-html-scan"),
                            const_cast<char*>(project.c_str()), nullptr};
    pid_t pid = -1;
    const int started = ::posix_spawn(&pid, KAVRO_CHMCMD, &actions, nullptr, argv.data(), environ);
    fs::current_path(before);
    ::posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return "";
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const std::string compiled = folder + "/" + output;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !fs::exists(compiled)) return "";
    return compiled;
}

// Copies the project `name` into `folder` and compiles it there.
inline std::string CompileHelpProject(const std::string& name, const std::string& folder,
                                      const std::string& output) {
    std::filesystem::create_directories(folder);
    std::filesystem::copy(std::filesystem::path(KAVRO_CHM_FIXTURES) / name, folder,
                          std::filesystem::copy_options::recursive);
    return CompileHelpFolder(name, folder, output);
}

// The path of a "file://" URL (percent-decoded), without its fragment; "" for anything else.
inline std::string UrlPath(const std::string& url) {
    if (url.rfind("file://", 0) != 0) return "";
    const size_t hash = url.find('#');
    const std::string encoded =
        url.substr(7, hash == std::string::npos ? std::string::npos : hash - 7);
    std::string path;
    for (size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '%' && i + 2 < encoded.size()) {
            path.push_back(static_cast<char>(std::stoi(encoded.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            path.push_back(encoded[i]);
        }
    }
    return path;
}

// The fragment of a URL ("" for none).
inline std::string UrlFragment(const std::string& url) {
    const size_t hash = url.find('#');
    return hash == std::string::npos ? "" : url.substr(hash + 1);
}

// The topic that a URL of the control shows: the file of a bare topic's URL, or for the viewer
// page of a copy ("<copy>/$kavro/viewer.htm#sub%2Fa.htm%23pins") the file its fragment names
// in the copy ("<copy>/sub/a.htm"); `fragment`, when given, gets the topic's own fragment.
inline std::string ShownTopicPath(const std::string& url, std::string* fragment = nullptr) {
    const std::string path = UrlPath(url);
    const std::string page = "/$kavro/viewer.htm";
    if (path.size() < page.size() || path.compare(path.size() - page.size(), page.size(), page) != 0) {
        if (fragment != nullptr) *fragment = UrlFragment(url);
        return path;
    }
    const std::string topic = UrlPath("file://" + UrlFragment(url));  // percent-decoded
    const size_t hash = topic.find('#');
    if (fragment != nullptr) *fragment = hash == std::string::npos ? "" : topic.substr(hash + 1);
    return path.substr(0, path.size() - page.size()) + "/" + topic.substr(0, hash);
}

// Every regular file under `folder`, as paths relative to it, sorted.
inline std::vector<std::string> FilesUnder(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file())
            files.push_back(std::filesystem::relative(it->path(), folder).string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// True once no writer holds a copy or temporary tree in any of the cache folders `roots` (the
// unpack that goes on after a call, topic first, has ended), false when one still does after
// `patience`. A writer holds flock on its copy's folder until the copy is whole.
inline bool WaitForCopyWriters(const std::vector<std::string>& roots,
                               std::chrono::milliseconds patience = std::chrono::seconds(60)) {
    namespace fs = std::filesystem;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (true) {
        bool busy = false;
        for (const std::string& root : roots) {
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(root, error)) {
                if (!entry.is_directory() || entry.is_symlink()) continue;
                const int fd = ::open(entry.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (fd < 0) continue;
                if (::flock(fd, LOCK_SH | LOCK_NB) != 0) busy = true;
                ::close(fd);
            }
        }
        if (!busy) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// True when the copy at `folder` is marked whole (the file chm_cache.h names kWholeMark; the
// integration tests, which see the library from outside, do not include that header).
inline bool IsWholeMarked(const std::string& folder) {
    return std::filesystem::is_regular_file(folder + "/$kavro/whole");
}

// The cache folders of a test whose $XDG_CACHE_HOME is `cache` and $TMPDIR is `tmp`: the
// primary one and the private fallbacks ("kavro-chm-<uid>", and "kavro-chm-<uid>-XXXXXX").
inline std::vector<std::string> CacheFolders(const std::string& cache, const std::string& tmp) {
    std::vector<std::string> roots = {cache + "/kavro/chm"};
    const std::string prefix = "kavro-chm-" + std::to_string(::geteuid());
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(tmp, error))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            roots.push_back(entry.path().string());
    return roots;
}

}  // namespace kavro::testing
