// POSIX calls only.
//
// What posix_spawn needs beside the program and its arguments: the file actions and the
// attributes of one start, owned by one object that makes them, collects every step's error
// and releases them. The launcher (launch_spawn.cpp) and the help reader's start
// (chm_reader.cpp) both set up their starts with it, and Spawn() makes the call through the
// system-call table (syscall_table.h), so tests can make it fail.
//
// A step that fails is remembered (the first failure's errno) and the later ones are skipped;
// a setup that is not Ok() starts nothing (Spawn() returns its error).
//
// Example:
//   CSpawnSetup setup;
//   setup.Open(STDIN_FILENO, "/dev/null", O_RDONLY);
//   setup.Dup(pipeFd, STDOUT_FILENO);
//   setup.CloseFrom(STDERR_FILENO + 1);
//   setup.ClearSignalMask();
//   setup.DefaultAllSignals();
//   if (!setup.Ok()) return setup.Error();
//   const int started = setup.Spawn(&pid, program, argv.data(), environ);
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace kavro::platform::posix {

class CSpawnSetup {
public:
    CSpawnSetup();
    ~CSpawnSetup();
    CSpawnSetup(const CSpawnSetup&) = delete;
    CSpawnSetup& operator=(const CSpawnSetup&) = delete;

    // File actions, done in the child in the order given.
    void EnterFolder(const std::string& folder);              // chdir
    void Open(int fd, const char* path, int flags);           // open `path` as `fd`
    void Dup(int from, int to);                               // dup2(from, to)
    void CloseFrom(int lowest);                               // close every fd >= lowest

    // Attributes.
    void ClearSignalMask();                                   // no signal blocked
    void DefaultAllSignals();                                 // every signal at its default
    void DefaultSignals(std::initializer_list<int> signals);  // these at their default
    void OwnProcessGroup();                                   // a new group, led by the child

    // Records a failure found by the caller (EINVAL for a step that cannot be expressed).
    void Fail(int error);

    bool Ok() const { return m_nError == 0; }
    // The errno of the first step that failed; 0 when none did.
    int Error() const { return m_nError; }

    // posix_spawn through the system-call table, with these actions and attributes: 0, or the
    // errno of the failed start. Makes no allocation and takes no lock of its own, so a forked
    // child may call it.
    int Spawn(pid_t* pid, const char* program, char* const* argv, char* const* envp) const;

private:
    void Step(int result);
    void SetFlag(short flag);
    void SetDefaults(const sigset_t& signals);

    posix_spawn_file_actions_t m_actions{};
    posix_spawnattr_t m_attributes{};
    bool m_bActions = false;
    bool m_bAttributes = false;
    short m_flags = 0;
    int m_nError = 0;
};

// The pointers posix_spawn takes for a list of strings (arguments or environment): one per
// string, then a null one. They point into `strings`, which must outlive them.
std::vector<char*> SpawnVector(const std::vector<std::string>& strings);

}  // namespace kavro::platform::posix
