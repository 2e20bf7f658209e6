// HH links to a compiled help file made by chmcmd, opened through the exports of
// libkavrolink.so: the link ID is the context number, looked up in the file's own map.
#include <dlfcn.h>

#include <filesystem>

#include "link_fixture.h"
#include "platform/posix/chm_test_support.h"

namespace kavro::testing {
namespace {

class ChmLinks : public LinkWorld {
protected:
    void SetUp() override {
        LinkWorld::SetUp();
        const std::string compiled =
            CompileHelpProject("guide", m_dir / "project", "guide.chm");
        ASSERT_FALSE(compiled.empty()) << "chmcmd could not compile the guide";
        std::filesystem::copy_file(compiled, m_strHelp + "/guide.chm");
        // Links of the compiled help file, in the primary database's [Links].
        const std::string database = m_strHelp + "/zvqkav10.kdb";
        std::string text = ReadFile(database);
        const std::string links = "[Links]\r\n";
        text.insert(text.find(links) + links.size(),
                    "57=Calibration,HH,guide,0\r\n"
                    "58=Not in the map,HH,guide,0\r\n"
                    "1042=Wiring,HH,guide,0,main\r\n"
                    "59=Front page,HH,guide,11\r\n");
        WriteFile(database, text);
    }

    // The one URL the opener got, and the file it names.
    std::string OpenedFile() const {
        const auto records = Records();
        if (records.size() != 1 || records[0].args.size() != 2) return "<no single record>";
        const std::string url = records[0].args[1];
        if (url.rfind("file://" + m_dir.Path() + "/cache/kavro/chm/", 0) != 0) return url;
        return ReadFile(ShownTopicPath(url));
    }

    void TearDown() override {
        EXPECT_TRUE(WaitForCopyWriters(CacheFolders(m_dir / "cache", m_dir / "tmp")));
        LinkWorld::TearDown();
    }

    std::string Topic(const std::string& name) const {
        return ReadFile(std::string(KAVRO_CHM_FIXTURES) + "/guide/" + name);
    }

    CScopedEnv m_cache{"XDG_CACHE_HOME", m_dir / "cache"};
    CScopedEnv m_htmlHelpViewer{"KAVRO_HTMLHELP_VIEWER", std::nullopt};
    CScopedEnv m_panes{"KAVRO_HTMLHELP_PANES", std::nullopt};
};

TEST_F(ChmLinks, AMappedContextNumberOpensExactlyItsTopic) {
    EXPECT_EQ(KAVROLink(57, "#Tarnwick#M100", nullptr), 1);
    EXPECT_EQ(OpenedFile(), Topic("calib.htm"));
    EXPECT_EQ(Log(), "");
}

TEST_F(ChmLinks, TheOpenerGetsTheViewerPageUnlessThePanesAreOff) {
    EXPECT_EQ(KAVROLink(1042, "#Tarnwick#M100", nullptr), 1);
    ASSERT_EQ(Records().size(), 1u);
    const std::string url = Records()[0].args.at(1);
    EXPECT_TRUE(url.ends_with("/%24kavro/viewer.htm#sub%2Fwiring.htm")) << url;
    EXPECT_NE(ReadFile(UrlPath(url)).find("<iframe id=\"main\" name=\"main\""), std::string::npos);

    CScopedEnv panes("KAVRO_HTMLHELP_PANES", std::string("0"));
    EXPECT_EQ(KAVROLink(1042, "#Tarnwick#M100", nullptr), 1);
    ASSERT_EQ(Records().size(), 2u);
    EXPECT_EQ(Records()[1].args.at(1), "file://" + UrlPath(url).substr(0, UrlPath(url).rfind("/$kavro")) +
                                           "/sub/wiring.htm");
}

TEST_F(ChmLinks, AWindowNameIsDroppedAndTheMapStillRules) {
    EXPECT_EQ(KAVROLink(1042, "#Tarnwick#M100", nullptr), 1);
    EXPECT_EQ(OpenedFile(), Topic("sub/wiring.htm"));
}

TEST_F(ChmLinks, TheDisplayTopicCommandShowsTheDefaultTopic) {
    EXPECT_EQ(KAVROLink(59, "#Tarnwick#M100", nullptr), 1);
    EXPECT_EQ(OpenedFile(), Topic("index.htm"));
}

TEST_F(ChmLinks, AnUnmappedNumberReturns0AndStartsNothing) {
    EXPECT_EQ(KAVROLink(58, "#Tarnwick#M100", nullptr), 0);
    EXPECT_TRUE(Records().empty());
    EXPECT_EQ(Log(), LogLine("(Link ID:  58)\n\n(Context ID: #Tarnwick#M100)\n\nHH link failure (" +
                             m_strHelp + "\\guide.chm)"));
    EXPECT_TRUE(NoChildLeft());
}

// A registry file that names a real shared object as the HTML Help control's library: on
// Linux the control is built in, so that object never runs in the host and HH links open.
class ChmLinksWithAControlEntry : public ChmLinks {
protected:
    std::string RegistryText() const override {
        return ChmLinks::RegistryText() +
               "\r\n[HKEY_CLASSES_ROOT\\CLSID\\{ADB880A6-D8FF-11CF-9377-00AA003B7A11}"
               "\\InprocServer32]\r\n@=\"" KAVRO_CONSTRUCTOR_LIBRARY "\"\r\n";
    }

    std::string m_strMarker = m_dir / "marker";
    CScopedEnv m_marker{"KAVRO_TEST_MARKER", m_strMarker};
};

TEST_F(ChmLinksWithAControlEntry, TheNamedLibraryIsNeverLoaded) {
    EXPECT_EQ(KAVROLink(57, "#Tarnwick#M100", nullptr), 1);
    EXPECT_EQ(OpenedFile(), Topic("calib.htm"));
    EXPECT_EQ(KAVROLink(21, "#Tarnwick#M100", nullptr), 1) << "later HH links open too";
    EXPECT_FALSE(std::filesystem::exists(m_strMarker));
    // The object does leave its mark when something loads it.
    void* loaded = ::dlopen(KAVRO_CONSTRUCTOR_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(std::filesystem::exists(m_strMarker));
    ::dlclose(loaded);
}

}  // namespace
}  // namespace kavro::testing
