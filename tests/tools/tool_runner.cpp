// Running kavro as a process, and the test folders.
#include "tool_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <pty.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// Starts a program with a chosen environment, folder and terminal setup, collects its two outputs
// until they close or the time runs out, and builds temporary folders with help databases for it
// to work on. RunProgram does the starting, reading and reaping; RunTool puts the built tool's
// path in front of the arguments, and CSuite::Run puts the suite's registry option before them.
// CSuite writes its files in dependency order: the registry file holds the path of the device
// file, which holds the path of the help folder. The scripts it installs leave their records under
// out/, and WaitFor can poll for such a file.
extern char** environ;

namespace kavro::tool::testing {

namespace fs = std::filesystem;

// Only standard output is parsed, so warnings on standard error do not spoil the result.
nlohmann::json ToolResult::Json() const {
    return nlohmann::json::parse(out, nullptr, /*allow_exceptions=*/false);
}

std::ostream& operator<<(std::ostream& os, const ToolResult& r) {
    return os << "exit status " << r.status << "\n--- stdout ---\n"
              << r.out << "--- stderr ---\n"
              << r.err << "---" << (r.timedOut ? " (killed: it ran past its time)" : "");
}

// argv must hold at least the program, given as a path, because posix_spawn does not search PATH.
// Failing to make a pipe or terminal throws, while a program that cannot be started is reported in
// the result, with status -1 and the reason in err.
ToolResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        // The tests' settings are their own; only the build tree's help reader passes on.
        if (std::strncmp(*e, "KAVRO_", 6) == 0 && std::strncmp(*e, "KAVRO_CHM_HELPER=", 17) != 0)
            continue;
        // A variable the options set replaces the inherited one (PATH, NO_COLOR, ...).
        const char* eq = std::strchr(*e, '=');
        // The name ends at the first '=', so "PATH=/bin" is looked up as "PATH"; an entry without
        // '=' is a name as a whole.
        std::string name(*e, eq != nullptr ? static_cast<size_t>(eq - *e) : std::strlen(*e));
        if (options.env.count(name) != 0) continue;
        env.emplace_back(*e);
    }
    // Added after the filter above, so a KAVRO_ variable that a test sets itself does reach the
    // program.
    for (const auto& [name, value] : options.env) env.push_back(name + "=" + value);
    std::vector<char*> envp, args;
    // These pointers lead into the strings of env and argCopy, so neither vector may change from
    // here until the spawn. Both pointer arrays end with a null, as exec requires.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argCopy = argv;
    for (auto& a : argCopy) args.push_back(a.data());
    args.push_back(nullptr);

    int outPipe[2], errPipe[2] = {-1, -1};
    int master = -1, slave = -1;
    // Close-on-exec keeps the original descriptors out of the child; the copies made by dup2 below
    // do not inherit the flag. Without it the child would hold extra ends of its own pipes.
    if (::pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (options.stderrIsTerminal) {
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty");
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    } else if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // With both outputs on the terminal, nothing writes to the output pipe. It then reports its
    // end as soon as the parent closes its own copy, and all the text arrives in err.
    posix_spawn_file_actions_adddup2(
        &actions, options.stderrIsTerminal && options.stdoutIsTerminal ? slave : outPipe[1],
        STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, options.stderrIsTerminal ? slave : errPipe[1],
                                     STDERR_FILENO);
    std::string cwd = options.directory;
    // The folder changes in the child before the program is executed, so a relative argv[0] is
    // looked up from the new folder.
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t child = -1;
    int spawned = ::posix_spawn(&child, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    // The parent must give up its writing ends, or the reads below would never see the end of the
    // output.
    if (options.stderrIsTerminal)
        ::close(slave);
    else
        ::close(errPipe[1]);
    int errFd = options.stderrIsTerminal ? master : errPipe[0];

    ToolResult result;
    if (spawned != 0) {
        ::close(outPipe[0]);
        ::close(errFd);
        // posix_spawn returns the error number instead of setting errno. There is no child to wait
        // for here, so the function returns before the loop and waitpid.
        result.err = std::string("cannot start ") + args[0] + ": " + std::strerror(spawned);
        return result;
    }
    // Both outputs are read while the program runs, so that neither can fill up and stop it.
    struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    // Counts the outputs not yet at their end. A background process that inherited one of them
    // keeps the loop going even after the program itself has exited.
    int open = 2;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration<double>(options.timeoutSeconds);
    while (open > 0) {
        int wait = -1;
        if (options.timeoutSeconds > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // The child has not been waited for yet, so its process ID cannot have passed to
            // another process. Closing the descriptors without reading on means that a surviving
            // grandchild cannot hold up the test.
            if (left.count() <= 0) {
                ::kill(child, SIGKILL);
                result.timedOut = true;
                for (auto& fd : fds)
                    if (fd.fd >= 0) ::close(fd.fd);
                break;
            }
            // The cast drops fractions, so one millisecond is added to make poll wake after the
            // deadline and not just before it: 1.2 ms left becomes 1, and poll waits 2.
            wait = static_cast<int>(left.count()) + 1;
        }
        const int ready = ::poll(fds, 2, wait);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Nothing arrived in time; the top of the loop finds the deadline passed and kills the
        // child.
        if (ready == 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[4096];
            // One read for each report is enough: poll reports the descriptor again while data is
            // left, so output longer than 4096 bytes arrives in several rounds.
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                // End of a pipe, or EIO from a terminal whose other side is closed.
                ::close(fds[i].fd);
                // poll skips negative descriptors and clears their revents, so the other output
                // can be read on alone.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    // Runs after a kill too, so that no zombie process is left behind. A signal may interrupt the
    // wait, which is then repeated.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

ToolResult RunTool(const std::vector<std::string>& args, const RunOptions& options) {
    std::vector<std::string> argv{KAVRO_TOOL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, options);
}

// ---- folders ----------------------------------------------------------------------------------

CToolFolder::CToolFolder() {
    if (m_dir.Path().empty()) throw std::runtime_error("mkdtemp");
}

// Returns the full path, ready to be put into another file's text. An existing file is replaced.
std::string CToolFolder::Write(const std::string& relative, const std::string& text,
                               bool executable) const {
    fs::path path = fs::path(Root()) / relative;
    fs::create_directories(path.parent_path());
    {
        // The inner block closes the file before it is made executable and used; Linux refuses to
        // execute a file that is still open for writing.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    if (executable) fs::permissions(path, fs::perms(0755));
    return path.string();
}

std::string CToolFolder::MakeDirectory(const std::string& relative) const {
    fs::create_directories(fs::path(Root()) / relative);
    return Path(relative);
}

bool CToolFolder::Exists(const std::string& relative) const {
    return fs::exists(fs::path(Root()) / relative);
}

// A missing file reads as an empty string, just as an empty one does; use Exists to tell them
// apart.
std::string CToolFolder::Read(const std::string& relative) const {
    std::ifstream in(fs::path(Root()) / relative, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Looks every 20 ms for a text that ends in a newline and contains "end\n". "a\nen" is still being
// written, "a\nend\n" is accepted. With zero seconds it can return false without looking.
bool CToolFolder::WaitFor(const std::string& relative, double seconds) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (Exists(relative)) {
            std::string text = Read(relative);
            if (!text.empty() && text.back() == '\n' && text.find("end\n") != std::string::npos)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// ---- the suite --------------------------------------------------------------------------------

namespace {

// A program that records how it was started in `file` (record_args: one record of
// support/program_record.h), replacing what an earlier run left there. The record is written
// beside it and moved into place, so that a reader that sees the file sees it whole.
std::string RecorderScript(const std::string& file) {
    // The paths stand in single quotes, so they may contain spaces but no single quote. The move
    // runs only when the recorder succeeded, so a failed recording leaves no file under the final
    // name.
    return "#!/bin/sh\n"
           "rm -f '" + file + ".tmp'\n"
           "KAVRO_TEST_RECORD='" + file + ".tmp' '" KAVRO_RECORD_ARGS "' \"$@\" && mv '" + file +
           ".tmp' '" + file + "'\n";
}

}  // namespace

CSuite::CSuite() {
    const std::string root = folder.Root();
    help = folder.MakeDirectory("help");
    // The recorder scripts write here but do not create the folder.
    folder.MakeDirectory("out");
    folder.Write("bin/opener", RecorderScript(root + "/out/opener.txt"), true);
    folder.Write("bin/viewer", RecorderScript(root + "/out/viewer.txt"), true);
    folder.Write("help/tools/prog.sh", RecorderScript(root + "/out/prog.txt"), true);
    folder.Write("help/RF.hlp", "help file\n");
    folder.Write("help/TS.hlp", "help file\n");
    folder.Write("help/guide.chm", "compiled help\n");
    folder.Write("help/page.htm", "<p>page</p>\n");
    folder.Write("help/docs/readme.txt", "readme\n");
    folder.Write("help/docs/p100.txt", "product document\n");
    folder.Write("tours/M100/start.htm", "<p>tour</p>\n");
    // The doubled backslashes are really in the file, as the record format has them. Some entries
    // fail on purpose: Ghost names link 999, which has no record, 70 points to a file that is
    // never written, and 72 names a help file that does not exist.
    folder.Write("help/zvqkav10.kdb",
                 "[LinkNames]\n"
                 "Scanning=120\n"
                 "Readme=60\n"
                 "Ghost=999\n"
                 "[Links]\n"
                 "57=Contents,WH,RF,0\n"
                 "58=Topics,WH,TS,0,main\n"
                 "120=Scanning,WH,TS,0\n"
                 "59=Guide,HH,guide,0\n"
                 "60=Readme,SE,%helpdir%\\\\docs\\\\readme.txt\n"
                 "61=Web,WL,http://www.example.com/a?b=1\n"
                 "62=Program,WE,%helpdir%\\\\tools\\\\prog.sh,--link %linkid% \"two words\"\n"
                 "63=Program,WX,%helpdir%\\\\tools\\\\prog.sh,ignored\n"
                 "64=Reserved,TA,%helpdir%\\\\docs\\\\readme.txt\n"
                 "65=Tour,TE,start.htm,M100\n"
                 "66=Entry,TD," KAVRO_DEMO_ENTRY "\n"
                 "70=Missing,SE,%helpdir%\\\\docs\\\\missing.txt\n"
                 "71=Bad type,XX,whatever\n"
                 "72=Missing help file,WH,NOFILE,0\n"
                 "[Products]\n"
                 "1=M100,p100\n");
    // Link 90 exists only here and link 80 only in the next file, so the link that opens shows
    // which product database was used.
    folder.Write("help/zvokav08.std", "[Links]\n90=Standard,WL,http://www.example.com/std\n");
    folder.Write("help/zvokav08.p100",
                 "[LinkNames]\n"
                 "Product doc=80\n"
                 "[Links]\n"
                 "80=Product document,SE,%helpdir%\\\\docs\\\\p100.txt\n");
    // The help folder stands in the section that M100 and M200 share; #Bare#B1 names it itself and
    // has no product database entry.
    devices = folder.Write("devices.ini",
                           "[Service]\n"
                           "CurrentDevice=Tarnwick#M100\n"
                           "[#Tarnwick]\n"
                           "$HelpDir$=" + help + "\n"
                           "$Kavro_Product_DB$=zvokav08.std\n"
                           "$TargetDir$=" + root + "/suite\n"
                           "[#Tarnwick#M100]\n"
                           "$TourDir$=" + root + "/tours/M100\n"
                           "[#Tarnwick#M200]\n"
                           "[#Bare#B1]\n"
                           "$HelpDir$=" + help + "\n");
    // Registry files need backslashes in values doubled; these paths use forward slashes and go in
    // unchanged.
    registry = folder.Write("registry.reg",
                            "REGEDIT4\n\n"
                            "[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro\\Posix]\n"
                            "\"DeviceInfo\"=\"" + devices + "\"\n"
                            "\"Opener\"=\"" + root + "/bin/opener\"\n"
                            "\"WinHelpViewer\"=\"" + root + "/bin/viewer\"\n");
}

// The global options come before the caller's arguments, so args begins with the command.
ToolResult CSuite::Run(std::vector<std::string> args, const RunOptions& options) const {
    std::vector<std::string> all = Options();
    all.insert(all.end(), args.begin(), args.end());
    return RunTool(all, options);
}

}  // namespace kavro::tool::testing
