// The generated help project and its compiled file (see help_project.h).
#include "support/help_project.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

// Generates a help project from a shape (chapters, topics, figures), has chmcmd compile it and
// keeps the result in a folder for later runs. PrepareHelpFile drives it all: it returns a
// finished folder if the manifest there matches the shape, and otherwise writes the project,
// compiles it, writes the manifest and renames the folder into place. One CRandom with a fixed
// seed passes through the generating functions, so the order of their draws decides the content. A
// HelpFile collects the sources while they are written, and both the project file and the manifest
// are made from that list.
extern char** environ;

namespace kavro::bench {

namespace {

namespace fs = std::filesystem;

// Bump when the generated files change, so that a build tree holding older ones builds anew.
constexpr const char* kGeneratorVersion = "kavro first-link help file 2";

// splitmix64: small, fast and the same everywhere.
class CRandom {
public:
    explicit CRandom(uint64_t seed) : m_nState(seed) {}
    // Advances the state by a fixed step and mixes a copy of it. The unsigned arithmetic wraps by
    // definition, so a seed gives the same sequence on any platform, which the standard library's
    // distributions do not promise.
    uint64_t Next() {
        uint64_t z = (m_nState += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Uniform in [low, high].
    int Between(int low, int high) {
        // Needs low <= high, or the divisor can become zero. Between(6, 22) takes the remainder by
        // 17, which is 0 to 16, and adds 6.
        return low + static_cast<int>(Next() % static_cast<uint64_t>(high - low + 1));
    }
    // Keeps the top 53 bits and divides by 2 to the power 53. A double holds such a value exactly,
    // so the result can be 0 but stays below 1.
    double Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }

private:
    uint64_t m_nState;
};

// The words of the prose, the commonest first; a word is drawn with a skew towards the front,
// as words are in real text, so a search index sees a few very common words and a long tail.
constexpr const char* kWords[] = {
    "the", "of", "and", "to", "a", "in", "is", "it", "for", "that", "on", "with", "as", "be",
    "this", "by", "at", "from", "or", "you", "can", "an", "are", "when", "which", "not", "if",
    "each", "its", "then", "all", "one", "into", "before", "after", "only", "set", "use", "must",
    "scanner", "head", "feeder", "sheet", "tray", "cable", "port", "device", "driver", "setting",
    "value", "button", "panel", "window", "menu", "option", "profile", "calibration", "sensor",
    "motor", "belt", "roller", "lamp", "glass", "cover", "lid", "module", "board", "firmware",
    "version", "update", "network", "address", "server", "client", "service", "report", "error",
    "message", "code", "status", "light", "signal", "power", "supply", "voltage", "current",
    "fuse", "switch", "relay", "connector", "pin", "wire", "ground", "shield", "clamp", "screw",
    "bracket", "frame", "housing", "filter", "fan", "heat", "temperature", "speed", "resolution",
    "colour", "density", "contrast", "brightness", "image", "page", "document", "batch", "job",
    "queue", "file", "folder", "format", "archive", "backup", "restore", "log", "record", "entry",
    "table", "field", "key", "section", "list", "index", "search", "result", "step", "procedure",
    "check", "test", "measure", "adjust", "replace", "remove", "install", "connect", "disconnect",
    "press", "hold", "release", "open", "close", "start", "stop", "restart", "wait", "repeat",
    "clean", "inspect", "align", "tighten", "loosen", "lift", "lower", "insert", "slide", "turn",
    "rotate", "select", "enter", "confirm", "cancel", "save", "load", "print", "scan", "copy",
    "send", "receive", "monthly", "weekly", "daily", "carefully", "gently", "firmly", "slowly",
    "again", "first", "next", "last", "left", "right", "upper", "lower", "front", "rear",
    "inner", "outer", "white", "black", "red", "green", "blue", "yellow", "new", "old", "spare",
    "worn", "damaged", "loose", "dirty", "clean", "dry", "wet", "warm", "cold", "high", "low",
    "normal", "maximum", "minimum", "default", "custom", "manual", "automatic", "optional",
    "required", "service", "engineer", "operator", "user", "administrator", "customer", "site",
    "room", "shelf", "rack", "cabinet", "unit", "part", "number", "serial", "model", "series",
    "range", "limit", "tolerance", "offset", "gap", "distance", "angle", "position", "edge",
    "corner", "centre", "side", "surface", "mark", "label", "sticker", "arrow", "indicator",
    "display", "screen", "touch", "keypad", "lever", "latch", "hinge", "spring", "gear", "shaft",
    "bearing", "pulley", "tension", "pressure", "vacuum", "air", "dust", "toner", "ink",
    "cartridge", "drum", "fuser", "transfer", "pickup", "separation", "pad", "guide", "sensor",
    "reflector", "mirror", "lens", "optics", "carriage", "rail", "track", "home", "origin",
    "sequence", "cycle", "interval", "counter", "threshold", "warning", "fault", "failure",
    "recovery", "diagnosis", "symptom", "cause", "remedy", "note", "caution", "important",
    "Vistane", "Tarnwick", "M100", "M200", "ADF", "USB", "LAN", "TWAIN", "PDF", "TIFF", "JPEG",
};
constexpr int kWordCount = static_cast<int>(sizeof kWords / sizeof kWords[0]);

// Cubing the draw gives the skew: u = 0.5 becomes 0.125, so half of the draws land in the first
// eighth of the table. Reordering kWords therefore changes how common the words are. The remainder
// keeps the index inside the table whatever the rounding does.
const char* Word(CRandom& random) {
    const double u = random.Unit();
    return kWords[static_cast<int>(u * u * u * kWordCount) % kWordCount];
}

std::string Capitalised(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

std::string Phrase(CRandom& random, int words) {
    std::string text;
    for (int i = 0; i < words; ++i) {
        if (i > 0) text += ' ';
        text += Word(random);
    }
    return text;
}

std::string Sentence(CRandom& random) {
    return Capitalised(Phrase(random, random.Between(6, 22))) + ".";
}

// Pads to at least four digits: 7 becomes "0007", while 12345 stays as it is. File names and
// context IDs both use it, so they have to agree on the width.
std::string Number4(int n) {
    std::string text = std::to_string(n);
    return std::string(text.size() < 4 ? 4 - text.size() : 0, '0') + text;
}

std::string Chapter(int chapter) { return (chapter < 10 ? "ch0" : "ch") + std::to_string(chapter); }

// The entry and title of all topics must be settled before the first page is written, because a
// page links to other topics by both.
struct Topic {
    int nNumber = 0;  // 1..
    std::string strEntry;
    std::string strTitle;
    std::vector<int> figures;  // 1..
};

std::string FigureEntry(int figure) { return "images/fig" + Number4(figure) + ".png"; }

// Draws from `random` as it goes, so adding, removing or moving a draw here changes the rest of
// this page, the later pages and the figures. The "../" in its links relies on topics lying
// exactly one folder below the project's root.
std::string TopicPage(const Topic& topic, const std::vector<Topic>& topics, CRandom& random) {
    std::string page = "<html><head><meta charset=\"utf-8\"><title>" + topic.strTitle +
                       "</title>\n<link rel=\"stylesheet\" href=\"../style.css\"></head>\n" +
                       "<body>\n<h1>" + topic.strTitle + "</h1>\n";
    const int paragraphs = random.Between(3, 12);
    for (int p = 0; p < paragraphs; ++p) {
        if (p > 0 && p % 3 == 0)
            page += "<h2>" + Capitalised(Phrase(random, random.Between(2, 5))) + "</h2>\n";
        // The figures go before the second paragraph. There are at least three rounds, so this one
        // is reached on any page and no figure of a topic is dropped.
        if (p == 1 && !topic.figures.empty()) {
            for (int figure : topic.figures)
                page += "<p class=\"figure\"><img src=\"../" + FigureEntry(figure) + "\" alt=\"" +
                        Capitalised(Phrase(random, 3)) + "\"></p>\n";
        }
        // Rounds 2, 6 and 10 give a numbered list in place of a paragraph. Round 6 also gets a
        // heading from the test above, since 6 divides by 3.
        if (p % 4 == 2) {
            page += "<ol>\n";
            for (int item = random.Between(2, 6); item > 0; --item)
                page += "<li>" + Sentence(random) + "</li>\n";
            page += "</ol>\n";
            continue;
        }
        page += "<p>";
        for (int s = random.Between(3, 7); s > 0; --s) page += Sentence(random) + " ";
        page += "</p>\n";
    }
    page += "<p class=\"see\">See also:";
    // A drawn topic may be the page's own or repeat an earlier link. The remainder needs a
    // non-empty `topics`, which holds because the page's own topic comes from that list.
    for (int link = random.Between(1, 3); link > 0; --link) {
        const Topic& other = topics[random.Next() % topics.size()];
        page += " <a href=\"../" + other.strEntry + "\">" + other.strTitle + "</a>";
    }
    return page + "</p>\n</body></html>\n";
}

// An empty `local` gives an entry without a target, as the chapter headings use. Nothing is
// escaped here, so names and paths must stay free of quotes and angle brackets, as the words of
// kWords are.
std::string SitemapObject(const std::string& name, const std::string& local) {
    std::string text =
        "<LI> <OBJECT type=\"text/sitemap\"><param name=\"Name\" value=\"" + name + "\">";
    if (!local.empty()) text += "<param name=\"Local\" value=\"" + local + "\">";
    return text + "</OBJECT>\n";
}

constexpr const char* kSitemapHead =
    "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML//EN\">\n<HTML><HEAD><!-- Sitemap 1.0 --></HEAD>"
    "<BODY>\n<UL>\n";
constexpr const char* kSitemapTail = "</UL>\n</BODY></HTML>\n";

constexpr const char* kStyle =
    "body { font-family: sans-serif; margin: 1em 2em; line-height: 1.4; }\n"
    "h1 { font-size: 1.6em; border-bottom: 1px solid #ccc; }\n"
    "h2 { font-size: 1.2em; margin-top: 1.4em; }\n"
    "p.figure { text-align: center; }\n"
    "p.see { margin-top: 2em; font-size: 0.9em; }\n";

// The shape as the manifest's first line says it.
std::string Describe(const HelpShape& shape) {
    std::ostringstream text;
    text << kGeneratorVersion << ": " << shape.nChapters << " chapters of "
         << shape.nTopicsPerChapter << " topics, " << shape.nFigures << " figures of "
         << shape.nFigureBytes << " bytes";
    return text.str();
}

// An ofstream that failed to open or write stays in a failed state, so one test after close covers
// opening, writing and the final flush. `why` is set only on failure.
bool WriteFile(const fs::path& path, const std::string& data, std::string* why) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.close();
    if (!out) *why = "cannot write " + path.string();
    return static_cast<bool>(out);
}

// The project's files in `folder`, and the sources and linked topic of `help`.
// The topics, numbered from 1, chapter by chapter; every third shows a figure.
std::vector<Topic> MakeTopics(const HelpShape& shape, CRandom& random) {
    std::vector<Topic> topics;
    const int count = shape.nChapters * shape.nTopicsPerChapter;
    for (int n = 1; n <= count; ++n) {
        Topic topic;
        topic.nNumber = n;
        // Topics are numbered across chapters. With 10 topics per chapter, topic 11 gives 10 / 10
        // + 1 = 2 and so the entry "ch02/t0011.htm".
        const int chapter = (n - 1) / shape.nTopicsPerChapter + 1;
        topic.strEntry = Chapter(chapter) + "/t" + Number4(n) + ".htm";
        topic.strTitle = Capitalised(Phrase(random, random.Between(2, 5)));
        // With 40 figures, topic 3 shows figure 2, and topic 120 wraps round to 40 % 40 + 1 = 1.
        // The added 1 keeps the number within the figures that WriteProject makes.
        if (shape.nFigures > 0 && n % 3 == 0) topic.figures.push_back((n / 3) % shape.nFigures + 1);
        topics.push_back(std::move(topic));
    }
    return topics;
}

// The linked topic: a mapped one in the middle, with two figures.
void ChooseLinkedTopic(std::vector<Topic>& topics, const HelpShape& shape, HelpFile* help) {
    const int count = static_cast<int>(topics.size());
    // Rounds to a multiple of ten, because ProjectFile maps just those topics to context numbers.
    // 100 topics give 100 / 20 * 10 = 50, so index 49, topic 50 and context 10050. At least ten
    // topics are needed for the index to exist.
    Topic& linked = topics[static_cast<size_t>(std::max(10, count / 20 * 10) - 1)];
    linked.figures.clear();
    for (int figure = 1; figure <= std::min(2, shape.nFigures); ++figure)
        linked.figures.push_back((linked.nNumber + figure * 17) % shape.nFigures + 1);
    help->linked.nContext = static_cast<uint32_t>(10000 + linked.nNumber);
    help->linked.strEntry = linked.strEntry;
    // The references are what the linked page itself loads: the style sheet and its figures. They
    // are named from the project's root, without the "../" of the page.
    help->linked.references = {"style.css"};
    for (int figure : linked.figures) help->linked.references.push_back(FigureEntry(figure));
}

// The default topic: a list of the chapters, each by its first topic.
std::string FrontPage(const HelpShape& shape, const std::vector<Topic>& topics) {
    std::string front = "<html><head><title>Vistane M100 Reference</title>\n"
                        "<link rel=\"stylesheet\" href=\"style.css\"></head>\n<body>\n"
                        "<h1>Vistane M100 Reference</h1>\n<ul>\n";
    for (int chapter = 1; chapter <= shape.nChapters; ++chapter) {
        // The first topic of a chapter is found by position, so `topics` has to keep the order
        // MakeTopics gave it, with at least one topic per chapter.
        const Topic& first = topics[static_cast<size_t>((chapter - 1) * shape.nTopicsPerChapter)];
        front += "<li><a href=\"" + first.strEntry + "\">Chapter " + std::to_string(chapter) +
                 ": " + first.strTitle + "</a></li>\n";
    }
    return front + "</ul>\n</body></html>\n";
}

// A figure: a PNG signature and pseudo-random bytes, which no compressor can shrink.
std::string FigureData(const HelpShape& shape, CRandom& random) {
    // The size varies from 0.4 to just under 1.6 times the shape's figure: 10000 gives 4000 to
    // 15999 bytes.
    const auto bytes = static_cast<uint64_t>(static_cast<double>(shape.nFigureBytes) *
                                             (0.4 + 1.2 * random.Unit()));
    std::string data = "\x89PNG\r\n\x1a\n";
    data.reserve(bytes + 8);
    while (data.size() < bytes) {
        const uint64_t word = random.Next();
        data.append(reinterpret_cast<const char*>(&word), sizeof word);
    }
    // Whole 8-byte words may overshoot, so 4001 bytes grow to 4008 and are cut back here. The
    // lower bound of 8 keeps the signature whole when the wanted size is tiny.
    data.resize(std::max<uint64_t>(bytes, 8));
    return data;
}

// The contents (.hhc): the front page, then each chapter with its topics.
std::string ContentsFile(const HelpShape& shape, const std::vector<Topic>& topics) {
    std::string contents = kSitemapHead + SitemapObject("Welcome", "index.htm");
    for (int chapter = 1; chapter <= shape.nChapters; ++chapter) {
        contents += SitemapObject("Chapter " + std::to_string(chapter), "");
        // The list opened after the chapter's own entry makes the topics its children in the
        // contents tree.
        contents += "<UL>\n";
        for (int i = 0; i < shape.nTopicsPerChapter; ++i) {
            const Topic& topic =
                topics[static_cast<size_t>((chapter - 1) * shape.nTopicsPerChapter + i)];
            contents += SitemapObject(topic.strTitle, topic.strEntry);
        }
        contents += "</UL>\n";
    }
    return contents + kSitemapTail;
}

// The index (.hhk): every topic by its title.
std::string IndexFile(const std::vector<Topic>& topics) {
    std::vector<const Topic*> byTitle;
    for (const Topic& topic : topics) byTitle.push_back(&topic);
    // Titles are random and may repeat. The stable sort leaves equal ones in topic order, so the
    // index comes out the same with any standard library.
    std::stable_sort(byTitle.begin(), byTitle.end(),
                     [](const Topic* a, const Topic* b) { return a->strTitle < b->strTitle; });
    std::string index = kSitemapHead;
    for (const Topic* topic : byTitle) index += SitemapObject(topic->strTitle, topic->strEntry);
    return index + kSitemapTail;
}

// The project (.hhp): its options, its files, and the context map of every tenth topic.
std::string ProjectFile(const HelpFile& help, const std::vector<Topic>& topics) {
    std::string project =
        "[OPTIONS]\nCompiled file=bench.chm\nContents file=bench.hhc\nIndex file=bench.hhk\n"
        "Default topic=index.htm\nTitle=Vistane M100 Reference\n"
        "Language=0x409 English (United States)\n\n[FILES]\n";
    // chmcmd adds the contents and index files itself: listed again, they would be in twice.
    for (const HelpSource& source : help.sources)
        if (source.strEntry != "bench.hhc" && source.strEntry != "bench.hhk")
            project += source.strEntry + "\n";
    std::string alias = "\n[ALIAS]\n", map = "\n[MAP]\n";
    for (const Topic& topic : topics) {
        if (topic.nNumber % 10 != 0) continue;
        // The two sections share the ID: topic 20 gives "IDH_T0020=" with its entry in [ALIAS] and
        // "#define IDH_T0020 10020" in [MAP]. The 10000 must match the one in ChooseLinkedTopic,
        // or the linked context number would lead nowhere.
        const std::string id = "IDH_T" + Number4(topic.nNumber);
        alias += id + "=" + topic.strEntry + "\n";
        map += "#define " + id + " " + std::to_string(10000 + topic.nNumber) + "\n";
    }
    return project + alias + map;
}

bool WriteProject(const fs::path& folder, const HelpShape& shape, HelpFile* help,
                  std::string* why) {
    CRandom random(0x6b6176726f2d6368ull);
    std::vector<Topic> topics = MakeTopics(shape, random);
    ChooseLinkedTopic(topics, shape, help);

    // Records the entry and its exact size along with writing the file, so the manifest lists what
    // was written.
    auto add = [&](const std::string& entry, const std::string& data) {
        help->sources.push_back({entry, data.size()});
        return WriteFile(folder / entry, data, why);
    };
    // The folders come first because opening an ofstream does not create them.
    for (int chapter = 1; chapter <= shape.nChapters; ++chapter)
        fs::create_directories(folder / Chapter(chapter));
    fs::create_directories(folder / "images");
    if (!add("index.htm", FrontPage(shape, topics)) || !add("style.css", kStyle)) return false;
    for (const Topic& topic : topics)
        if (!add(topic.strEntry, TopicPage(topic, topics, random))) return false;
    for (int figure = 1; figure <= shape.nFigures; ++figure)
        if (!add(FigureEntry(figure), FigureData(shape, random))) return false;
    if (!add("bench.hhc", ContentsFile(shape, topics)) || !add("bench.hhk", IndexFile(topics)))
        return false;
    // The project file is written last, from the finished list of sources, and is not itself added
    // to that list.
    return WriteFile(folder / "bench.hhp", ProjectFile(*help, topics), why);
}

bool RunChmcmd(const std::string& chmcmd, const fs::path& folder, std::string* why) {
    const std::string log = (folder / "chmcmd.log").string();
    // File actions run in the child in the order they are added. The log is opened before the
    // change of folder, so a relative path still means the caller's folder, and standard error is
    // copied from standard output after that has been redirected.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0644);
    ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const std::string project = (folder / "project").string();
    ::posix_spawn_file_actions_addchdir_np(&actions, project.c_str());
    // The child changes to the project folder before it executes chmcmd, which is why the project
    // is given by bare name. The const_casts only satisfy the argument type that posix_spawn asks
    // for.
    std::vector<char*> argv{const_cast<char*>(chmcmd.c_str()), const_cast<char*>("--no-html-scan"),
                            const_cast<char*>("bench.hhp"), nullptr};
    pid_t pid = -1;
    const int started =
        ::posix_spawn(&pid, chmcmd.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so the message is built from `started` and not
    // from errno.
    if (started != 0) {
        *why = "cannot start " + chmcmd + ": " + std::generic_category().message(started);
        return false;
    }
    int status = 0;
    // A signal can interrupt the wait; it is then repeated, so that the exit status is collected.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A zero exit code alone is not enough: the compiled file has to be there as well.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        !fs::exists(folder / "project/bench.chm")) {
        *why = chmcmd + " failed to compile the help project (its output: " + log + ")";
        return false;
    }
    return true;
}

// Fields are split by tabs, as ReadManifest expects: "linked", the context number, the entry and
// its references, then one "file" line per source with its size. Entries must therefore hold no
// tab or line break.
std::string Manifest(const HelpShape& shape, const HelpFile& help) {
    std::string text = Describe(shape) + "\n";
    text += "linked\t" + std::to_string(help.linked.nContext) + "\t" + help.linked.strEntry;
    for (const std::string& reference : help.linked.references) text += "\t" + reference;
    text += "\n";
    for (const HelpSource& source : help.sources)
        text += "file\t" + source.strEntry + "\t" + std::to_string(source.nBytes) + "\n";
    return text;
}

// The help file recorded in a built folder's manifest, when that is of this shape.
bool ReadManifest(const fs::path& folder, const HelpShape& shape, HelpFile* help) {
    std::ifstream in(folder / "manifest.txt", std::ios::binary);
    std::string line;
    if (!std::getline(in, line) || line != Describe(shape)) return false;
    // Everything is gathered in a local value and moved to `help` at the end, so a false return
    // leaves the caller's object as it was. A line of neither known form rejects the whole
    // manifest.
    HelpFile read;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        if (fields.size() >= 3 && fields[0] == "linked") {
            read.linked.nContext = static_cast<uint32_t>(std::stoul(fields[1]));
            read.linked.strEntry = fields[2];
            read.linked.references.assign(fields.begin() + 3, fields.end());
        } else if (fields.size() == 3 && fields[0] == "file") {
            read.sources.push_back({fields[1], std::stoull(fields[2])});
        } else {
            return false;
        }
    }
    std::error_code error;
    read.strProject = (folder / "project").string();
    read.strCompiled = read.strProject + "/bench.chm";
    // The compiled size is taken from the disk, not the manifest, so a folder that lost its
    // bench.chm is refused and built again.
    read.nCompiledBytes = fs::file_size(read.strCompiled, error);
    if (error || read.sources.empty() || read.linked.strEntry.empty()) return false;
    *help = std::move(read);
    return true;
}

}  // namespace

bool PrepareHelpFile(const std::string& chmcmd, const std::string& folder, const HelpShape& shape,
                     HelpFile* help, std::string* why) {
    const std::string stem = "first-link-" + shape.strName + ".tmp-";
    std::error_code error;
    // What a build that was stopped left behind (its process is gone).
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(stem, 0) != 0) continue;
        const long pid = std::strtol(name.c_str() + stem.size(), nullptr, 10);
        // Signal 0 sends nothing and just asks whether the process exists. Only ESRCH proves it
        // gone; a process of another user gives EPERM, and its folder is left alone.
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            fs::remove_all(entry.path(), error);
    }
    const fs::path built = fs::path(folder) / ("first-link-" + shape.strName);
    // Comes before the look for chmcmd, so a folder built earlier serves even where the compiler
    // is not installed.
    if (ReadManifest(built, shape, help)) return true;
    if (chmcmd.empty() || ::access(chmcmd.c_str(), X_OK) != 0) {
        *why = "chmcmd (Debian's fp-utils-3.2.2) is not installed: no help file can be compiled";
        return false;
    }
    // Built beside the folder and renamed into place, so that a run stopped half-way leaves no
    // folder that looks built, and two runs at once each publish a whole one.
    const fs::path building = fs::path(folder) / (stem + std::to_string(::getpid()));
    // The sweep above spares a leftover folder that carries this process's own number, since that
    // process is alive, so it is cleared here.
    fs::remove_all(building, error);
    fs::create_directories(building / "project", error);
    if (error) {
        *why = "cannot make " + building.string() + ": " + error.message();
        return false;
    }
    HelpFile made;
    // The manifest is written last, after a successful compile, because its presence marks the
    // folder as complete. On failure the folder stays, so the log named in `why` can be read until
    // a later run sweeps it away.
    if (!WriteProject(building / "project", shape, &made, why) ||
        !RunChmcmd(chmcmd, building, why) ||
        !WriteFile(building / "manifest.txt", Manifest(shape, made), why))
        return false;
    // A rename cannot replace a folder that has files in it, so the one ReadManifest refused has
    // to go first.
    fs::remove_all(built, error);
    fs::rename(building, built, error);
    if (error) fs::remove_all(building, error);  // another run published it first
    // Reading back what is now in place fills `help` the same way as for an earlier build, with
    // paths in the final folder and not in the temporary one.
    if (!ReadManifest(built, shape, help)) {
        *why = "the help file built in " + built.string() + " cannot be read back";
        return false;
    }
    return true;
}

}  // namespace kavro::bench
