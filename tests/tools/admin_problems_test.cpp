// doctor, check, test, list and search on a configuration with something wrong that the library passes over
// in silence: a database or device file that exists but cannot be read, a device without a
// product database.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tool_runner.h"

namespace kavro::tool::testing {
namespace {

// A device #T#M1 with a help folder, a primary database (a link 1 named Readme) and a product
// database named by $Kavro_Product_DB$, and an opener that succeeds.
struct Folder {
    CToolFolder f;
    std::string help, primary, product, devices, opener;
    Folder() {
        help = f.MakeDirectory("help");
        primary = f.Write("help/zvqkav10.kdb", "[LinkNames]\nReadme=1\n[Links]\n1=R,WL,http://x/\n");
        product = f.Write("help/zvokav08.std", "[Links]\n2=S,WL,http://y/\n");
        devices = f.Write("devices.ini",
                          "[#T#M1]\n$HelpDir$=" + help + "\n$Kavro_Product_DB$=zvokav08.std\n");
        opener = f.Write("bin/opener", "#!/bin/sh\nexit 0\n", true);
    }
    // Replaces a file by a folder of the same name: it exists, and reading it fails with
    // EISDIR, for root too.
    void MakeFolder(const std::string& path) const {
        std::filesystem::remove(path);
        std::filesystem::create_directory(path);
    }
};

// How the tool is run so that a file cannot be read: `prefix` goes before the tool's path.
struct Unprivileged {
    bool possible = false;
    std::vector<std::string> prefix;
    std::string how;
};

// Mode 000 is enough for another user than root; root reads it all the same, so the tool is
// then run as nobody (setpriv), with the folder open to it and the file kept 0600 (root's).
Unprivileged MakeUnreadable(const Folder& folder, const std::string& file) {
    Unprivileged u;
    namespace fs = std::filesystem;
    if (::geteuid() != 0) {
        ::chmod(file.c_str(), 0);
        u.possible = true;
        u.how = "mode 000, as this user";
        return u;
    }
    if (::access("/usr/bin/setpriv", X_OK) != 0) return u;
    for (const auto& e : fs::recursive_directory_iterator(folder.f.Root()))
        ::chmod(e.path().c_str(), e.is_directory() || e.path() == folder.opener ? 0755 : 0644);
    ::chmod(folder.f.Root().c_str(), 0755);
    ::chmod(file.c_str(), 0600);
    u.prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    // Only when nobody can run the tool at all (its build folder closed to others).
    ToolResult probe = RunProgram({u.prefix[0], u.prefix[1], u.prefix[2], u.prefix[3],
                                   KAVRO_TOOL_PATH, "--version"});
    u.possible = probe.status == 0;
    u.how = "mode 0600 owned by root, the tool run as nobody";
    return u;
}

ToolResult RunAs(const Unprivileged& u, const std::vector<std::string>& args,
               const RunOptions& options) {
    std::vector<std::string> argv = u.prefix;
    argv.push_back(KAVRO_TOOL_PATH);
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, options);
}

// What each command says about a database that cannot be read, for the system's reason.
void ExpectNamed(const Folder& d, const Unprivileged& u, const std::string& file,
                 const std::string& which, const std::string& reason) {
    RunOptions env = WithEnv({{"KAVRO_OPENER", d.opener}});
    ToolResult c = RunAs(u, {"--devices", d.devices, "check", "--device", "#T#M1"}, env);
    EXPECT_EQ(c.status, 1) << u.how << "\n" << c;
    const std::string why = which == "primary" ? "none of its links and names can be found"
                                               : "links and names only it would hold are missing";
    EXPECT_NE(c.out.find("  BROKEN database " + file + ": the " + which + " database " + file +
                         " cannot be read (" + reason + "): " + why + "\n"),
              std::string::npos)
        << u.how << "\n" << c;

    ToolResult j = RunAs(u, {"--devices", d.devices, "--json", "check", "--device", "#T#M1"}, env);
    EXPECT_EQ(j.Json()["ok"], false) << j;
    EXPECT_GE(j.Json()["broken"].get<int>(), 1) << j;

    const std::string line = "  the " + which + " database " + file + " cannot be read: " + reason + "\n";
    // A name of the primary database: the library finds none and says only "Invalid link ID".
    ToolResult t = RunAs(u, {"--devices", d.devices, "test", which == "primary" ? "Readme" : "2",
                           "--device", "#T#M1"}, env);
    EXPECT_EQ(t.status, 1) << u.how << "\n" << t;
    EXPECT_NE(t.out.find(line), std::string::npos) << u.how << "\n" << t;
    ToolResult tj = RunAs(u, {"--devices", d.devices, "--json", "test", "Readme", "--device", "#T#M1"}, env);
    ASSERT_EQ(tj.Json()["database_problems"].size(), 1u) << tj;
    EXPECT_EQ(tj.Json()["database_problems"][0], line.substr(2, line.size() - 3)) << tj;

    // list and search show what they could read, and say what they could not.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"list"}, std::vector<std::string>{"search", "http"}}) {
        std::vector<std::string> args{"--devices", d.devices};
        args.insert(args.end(), command.begin(), command.end());
        args.insert(args.end(), {"--device", "#T#M1"});
        ToolResult l = RunAs(u, args, env);
        EXPECT_EQ(l.status, 1) << u.how << "\n" << l;
        EXPECT_NE(l.err.find("kavro: " + line.substr(2)), std::string::npos) << u.how << "\n" << l;
        args.insert(args.begin(), "--json");
        ToolResult lj = RunAs(u, args, env);
        EXPECT_EQ(lj.status, 1) << u.how << "\n" << lj;
        ASSERT_EQ(lj.Json()["database_problems"].size(), 1u) << lj;
        EXPECT_EQ(lj.Json()["database_problems"][0], line.substr(2, line.size() - 3)) << lj;
    }

    ToolResult doc = RunAs(u, {"--devices", d.devices, "doctor", "--device", "#T#M1"}, env);
    EXPECT_EQ(doc.status, 1) << u.how << "\n" << doc;
    const std::string found =
        which == "primary" ? "help directory " + d.help + ": the primary database " + file +
                                 " cannot be read: " + reason
                           : "help directory " + d.help + ", primary database found, product "
                                                          "database " + file +
                                 " cannot be read: " + reason;
    EXPECT_NE(doc.out.find("PROBLEM  device #T#M1: " + found +
                           "\n           fix: make it a file that every user of the suite can "
                           "read (chmod a+r " + file + ")\n"),
              std::string::npos)
        << u.how << "\n" << doc;
    EXPECT_EQ(doc.out.find("all in order"), std::string::npos) << doc;
}

TEST(ToolUnreadable, ADatabaseThatIsAFolderIsNamedWithTheSystemsReason) {
    for (const std::string which : {"primary", "product"}) {
        Folder d;
        const std::string file = which == "primary" ? d.primary : d.product;
        d.MakeFolder(file);
        ExpectNamed(d, Unprivileged{true, {}, "a folder"}, file, which, "Is a directory");
    }
}

TEST(ToolUnreadable, ADatabaseTheUserMayNotReadIsNamedWithTheSystemsReason) {
    for (const std::string which : {"primary", "product"}) {
        Folder d;
        const std::string file = which == "primary" ? d.primary : d.product;
        Unprivileged u = MakeUnreadable(d, file);
        if (!u.possible) GTEST_SKIP() << "root, and no way to run the tool as another user";
        ExpectNamed(d, u, file, which, "Permission denied");
    }
}

TEST(ToolUnreadable, ADeviceFileThatExistsIsNotToldToBeCreated) {
    Folder d;
    ToolResult missing = RunTool({"--devices", d.f.Path("none.ini"), "doctor"});
    EXPECT_EQ(missing.status, 1) << missing;
    EXPECT_NE(missing.out.find("PROBLEM  device file: " + d.f.Path("none.ini") +
                               " (--devices): does not exist\n           fix: create it"),
              std::string::npos)
        << missing;

    d.MakeFolder(d.devices);
    ToolResult folder = RunTool({"--devices", d.devices, "doctor"});
    EXPECT_EQ(folder.status, 1) << folder;
    EXPECT_NE(folder.out.find("PROBLEM  device file: " + d.devices +
                              " (--devices): cannot be read: Is a directory\n"
                              "           fix: make it a file that every user of the suite can "
                              "read (chmod a+r " + d.devices + "), or point DeviceInfo"),
              std::string::npos)
        << folder;
}

TEST(ToolUnreadable, ADeviceFileTheUserMayNotReadIsNamedWithTheSystemsReason) {
    Folder d;
    Unprivileged u = MakeUnreadable(d, d.devices);
    if (!u.possible) GTEST_SKIP() << "root, and no way to run the tool as another user";
    ToolResult doc = RunAs(u, {"--devices", d.devices, "doctor"}, {});
    EXPECT_EQ(doc.status, 1) << u.how << "\n" << doc;
    EXPECT_NE(doc.out.find("PROBLEM  device file: " + d.devices +
                           " (--devices): cannot be read: Permission denied\n"),
              std::string::npos)
        << u.how << "\n" << doc;
}

TEST(ToolProductDb, NoProductDatabaseAtAllIsAProblemWithWhatToAdd) {
    CToolFolder f;
    const std::string help = f.MakeDirectory("help");
    f.Write("help/zvqkav10.kdb", "[Links]\n1=R,WL,http://x/\n[Products]\n1=M2,m2\n");
    const std::string opener = f.Write("bin/opener", "#!/bin/sh\nexit 0\n", true);
    const std::string devices = f.Write("devices.ini", "[#T#M1]\n$HelpDir$=" + help + "\n");
    RunOptions env = WithEnv({{"KAVRO_OPENER", opener}});
    ToolResult doc = RunTool({"--devices", devices, "doctor", "--device", "#T#M1"}, env);
    EXPECT_EQ(doc.status, 1) << doc;
    EXPECT_NE(doc.out.find(
                  "PROBLEM  device #T#M1: help directory " + help +
                  ", primary database found, no product database: neither $Kavro_Product_DB$ "
                  "nor a [Products] record for the model \"M1\" names one, so every test and "
                  "open for it reports \"Unknown or couldn't get product database registry "
                  "information from device information.\" and \"Unknown or could't get KAVRO "
                  "database directory from device information.\" (messages 23330 and 23322, "
                  "shown when Debug is 1)\n"
                  "           fix: give it $Kavro_Product_DB$ in its section (or a shorter one, "
                  "or [*]), naming a file of its help directory, e.g. "
                  "$Kavro_Product_DB$=zvokav08.std, and put that database there (a file "
                  "holding only [Links] will do)\n"),
              std::string::npos)
        << doc;

    // test and open say the same where the two messages appear.
    const std::string hint =
        "  (the device file gives \"#T#M1\" no $Kavro_Product_DB$, so every call reports the "
        "two messages above: add one, e.g. $Kavro_Product_DB$=zvokav08.std, and put that "
        "database in the help directory; see kavro doctor)\n";
    ToolResult t = RunTool({"--devices", devices, "test", "1", "--device", "#T#M1"}, env);
    EXPECT_EQ(t.status, 0) << t;
    EXPECT_NE(t.out.find(hint), std::string::npos) << t;

    // With it, all is in order and the messages are gone.
    f.Write("help/zvokav08.std", "[Links]\n");
    f.Write("devices.ini", "[#T#M1]\n$HelpDir$=" + help + "\n$Kavro_Product_DB$=zvokav08.std\n");
    ToolResult good = RunTool({"--devices", devices, "doctor", "--device", "#T#M1"}, env);
    EXPECT_NE(good.out.find("ok       device #T#M1: help directory " + help +
                            ", primary database found, product database " + help +
                            "/zvokav08.std found\n"),
              std::string::npos)
        << good;
    ToolResult quiet = RunTool({"--devices", devices, "test", "1", "--device", "#T#M1"}, env);
    EXPECT_EQ(quiet.out, "link 1 for \"#T#M1\": can be opened\n") << quiet;
}

TEST(ToolProductDb, AProductRecordWithoutTheServiceValueIsANote) {
    CToolFolder f;
    const std::string help = f.MakeDirectory("help");
    f.Write("help/zvqkav10.kdb", "[Links]\n1=R,WL,http://x/\n[Products]\n1=M1,m1\n");
    f.Write("help/zvokav08.m1", "[Links]\n");
    const std::string devices = f.Write("devices.ini", "[#T#M1]\n$HelpDir$=" + help + "\n");
    ToolResult doc = RunTool({"--devices", devices, "doctor", "--device", "#T#M1"});
    EXPECT_NE(doc.out.find("note     device #T#M1: no $Kavro_Product_DB$ (the [Products] record "
                           "names the product database), so every test and open for it reports"),
              std::string::npos)
        << doc;
    EXPECT_NE(doc.out.find("ok       device #T#M1: help directory " + help +
                           ", primary database found, product database " + help +
                           "/zvokav08.m1 found\n"),
              std::string::npos)
        << doc;
}

}  // namespace
}  // namespace kavro::tool::testing
