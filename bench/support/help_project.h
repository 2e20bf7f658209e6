// A compiled help file for the help reader's benchmark, made by chmcmd as an author's tool
// makes one: a help project of generated topics (pages of plain technical prose with headings,
// lists, links and figures), a stylesheet, a table of contents, an index, a context map, and
// figure files of pseudo-random bytes, which LZX cannot shrink, to give the file its size.
// Everything is generated from a fixed seed, so a shape always gives the same file.
//
// The project and its compiled file are built once into a folder of the build tree and reused
// from there while their manifest matches the shape (a run that finds none builds it first):
//   HelpShape shape{.strName = "full", .nChapters = 36, .nTopicsPerChapter = 95, ...};
//   HelpFile help;
//   std::string why;
//   if (!PrepareHelpFile(KAVRO_CHMCMD, buildFolder, shape, &help, &why)) ...;
//   help.strCompiled          // <buildFolder>/first-link-full/bench.chm
//   help.linked.strEntry      // "ch18/t1710.htm", the topic of map number help.linked.nContext
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kavro::bench {

struct HelpShape {
    std::string strName;  // names the folder: "first-link-<name>"
    int nChapters = 0;    // folders "ch01", "ch02", ... of topics
    int nTopicsPerChapter = 0;
    int nFigures = 0;         // figure files "images/fig0001.png", ...
    uint64_t nFigureBytes = 0;  // their mean size; each is 0.4 to 1.6 times that
};

struct HelpSource {
    std::string strEntry;  // relative to the project (and to an unpacked copy): "ch01/t0001.htm"
    uint64_t nBytes = 0;
};

struct HelpFile {
    std::string strCompiled;  // the .chm
    std::string strProject;   // the folder of its sources
    uint64_t nCompiledBytes = 0;
    std::vector<HelpSource> sources;  // every file compiled into it
    // The topic that the benchmark's link opens, with the files it references.
    struct Linked {
        uint32_t nContext = 0;
        std::string strEntry;
        std::vector<std::string> references;  // "style.css", "images/fig0042.png"
    } linked;
};

// Builds the help file of `shape` under `folder` with `chmcmd`, or finds it built there. False
// (with the reason in `why`) when chmcmd is missing or fails, or a file cannot be written.
bool PrepareHelpFile(const std::string& chmcmd, const std::string& folder, const HelpShape& shape,
                     HelpFile* help, std::string* why);

}  // namespace kavro::bench
