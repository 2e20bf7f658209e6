// The world the integration tests drive libkavrolink.so in: a help folder with a primary and a
// product link database holding every link type, a device file, a registry file, a message
// log, tour folders, and the recording helper programs as opener, WinHelp viewer and program.
// Everything lives in a fresh temporary folder per test; the process's current directory,
// which links change, is put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "kavrolink.h"
#include "platform/posix/posix_test_support.h"
#include "support/device_object.h"

namespace kavro::testing {

class LinkWorld : public ::testing::Test {
protected:
    void SetUp() override {
        m_before = std::filesystem::current_path();
        const std::string& t = m_dir.Path();
        m_strHelp = t + "/help";
        WriteFile(m_dir / "registry.reg", RegistryText());
        WriteFile(m_dir / "devices.ini",
                  "[Service]\r\nCurrentDevice=Tarnwick#M100\r\n"
                  "[#Tarnwick#M100]\r\n$HelpDir$=" + m_strHelp + "\r\n"
                  "$Kavro_Product_DB$=zvokav08.def\r\n"
                  "$TourDir$=" + t + "/tours/m100\r\n"
                  "[#Tarnwick]\r\n$TargetDir$=" + t + "/target\r\n$DefLangAbbrev$=en\r\n");
        WriteFile(m_strHelp + "/zvqkav10.kdb",
                  "[LinkNames]\r\nScanning=40\r\nTour=70\r\n"
                  "[Products]\r\n1=M100,m1\r\n"
                  "[Links]\r\n"
                  "10=Reference,WH,RF,0\r\n"
                  "11=Finder,WH,TS,11,main\r\n"
                  "12=Missing help file,WH,NOPE\r\n"
                  "-7=Negative ID,WH,RF,0\r\n"
                  "-2147483648=Lowest ID,WH,RF,0\r\n"
                  "20=Compiled help,HH,RF,0\r\n"
                  "21=Page,HH,topics/intro.htm\r\n"
                  "22=Address,HH,http://help.example.com/vistane\r\n"
                  "30=Program,WE,%helpdir%\\\\bin\\\\prog,--flag \"a b\" $HOME;id\r\n"
                  "31=Program without arguments,WX,%helpdir%\\\\bin\\\\prog,ignored\r\n"
                  "40=Document,SE,%helpdir%\\\\docs\\\\guide.pdf\r\n"
                  "50=Web,WL,https://www.example.com/a?b=1&c=$(id)\r\n"
                  "60=Entry point,TD,%helpdir%\\\\lib\\\\testlink.so\r\n"
                  "61=Missing library,TD,%helpdir%\\\\lib\\\\missing.so\r\n"
                  "70=Tour,TE,tour.htm,M100\r\n"
                  "71=Fallback tour,TE,tour.htm,M200\r\n"
                  "80=No action,TA,%helpdir%\\\\docs\\\\guide.pdf\r\n"
                  "90=Bad type,XX,foo\r\n");
        WriteFile(m_strHelp + "/zvokav08.m1", "[Links]\r\n100=Product,WL,https://product.example.com/m100\r\n");
        WriteFile(m_strHelp + "/RF.hlp", "help");
        WriteFile(m_strHelp + "/TS.hlp", "help");
        WriteFile(m_strHelp + "/RF.chm", "chm");
        WriteFile(m_strHelp + "/topics/intro.htm", "<html>");
        WriteFile(m_strHelp + "/docs/guide.pdf", "%PDF");
        std::filesystem::create_directories(m_strHelp + "/bin");
        std::filesystem::create_symlink(KAVRO_RECORD_ARGS, m_strHelp + "/bin/prog");
        std::filesystem::create_directories(m_strHelp + "/lib");
        std::filesystem::copy_file(KAVRO_TEST_LINK_LIBRARY, m_strHelp + "/lib/testlink.so");
        WriteFile(t + "/tours/m100/tour.htm", "<html>");
        WriteFile(t + "/target/M200/tour/tour.htm", "<html>");
    }

    void TearDown() override { std::filesystem::current_path(m_before); }

    // Debug=1 unless a test binary asks otherwise; the posix settings come from the environment.
    virtual std::string RegistryText() const {
        return "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro]\r\n"
               "\"Debug\"=dword:00000001\r\n";
    }

    std::vector<Record> Records() const { return ReadRecords(m_strRecord); }
    // The message log without each line's time stamp (message_box_test checks those).
    std::string Log() const {
        static const std::regex kTime(",\"time\":\"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z\"\\}\n");
        return std::regex_replace(ReadFile(m_dir / "messages.log"), kTime, "}\n");
    }
    std::string Real(const std::string& path) const { return RealPath(path); }

    // One line of the message log, as the layer writes it (the text given unescaped).
    static std::string LogLine(const std::string& text) {
        std::string escaped;
        for (const char c : text) {
            if (c == '\n') escaped += "\\n";
            else if (c == '\\') escaped += "\\\\";
            else if (c == '"') escaped += "\\\"";
            else escaped += c;
        }
        return "{\"caption\":\"KAVRO Link Error\",\"text\":\"" + escaped + "\"}\n";
    }

    CTempDir m_dir;
    std::string m_strHelp;
    std::string m_strRecord = m_dir / "record.txt";
    std::filesystem::path m_before;
    CScopedEnv m_registry{"KAVRO_REGISTRY", m_dir / "registry.reg"};
    CScopedEnv m_devices{"KAVRO_DEVICE_INFO", m_dir / "devices.ini"};
    CScopedEnv m_opener{"KAVRO_OPENER", std::string(KAVRO_RECORD_ARGS)};
    CScopedEnv m_viewer{"KAVRO_WINHELP_VIEWER", std::string(KAVRO_RECORD_ARGS)};
    CScopedEnv m_log{"KAVRO_MESSAGE_LOG", m_dir / "messages.log"};
    CScopedEnv m_record{"KAVRO_TEST_RECORD", m_strRecord};
    CScopedEnv m_exit{"KAVRO_TEST_EXIT", std::nullopt};
    CScopedEnv m_entry{"KAVRO_TEST_ENTRY_RESULT", std::nullopt};
    // A caller's device object: entry 7 hands out a new BSTR of the library's.
    CDeviceObject<char16_t> m_device{
        u"#Tarnwick#M100",
        [](const std::u16string& id) { return ::SysAllocString(id.c_str()); },
        [](const char* fault) { ADD_FAILURE() << fault; }};
};

}  // namespace kavro::testing
