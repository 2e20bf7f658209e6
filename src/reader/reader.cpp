// The help reader's answers (see reader.h).
#include "reader/reader.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "platform/posix/chm_archive.h"
#include "platform/posix/chm_cache.h"
#include "reader/references.h"
#include "reader/viewer.h"

namespace kavro::reader {

namespace {

namespace chm = platform::posix::chm;

constexpr uint32_t kHH_HELP_CONTEXT = 15;

std::vector<std::string> Fail(const char* kind, std::string reason) {
    return {"fail", kind, std::move(reason)};
}

const char* CacheFailure(chm::CacheError error) {
    switch (error) {
        case chm::CacheError::kTooLarge: return "it would unpack to more than the cache allows";
        case chm::CacheError::kNoCacheFolder: return "no cache folder can be written";
        case chm::CacheError::kChanged: return "it changed while it was unpacked";
        case chm::CacheError::kUnreadable: return "its directory cannot be read";
        case chm::CacheError::kWriteFailed:
        case chm::CacheError::kNone: break;
    }
    return "its copy cannot be written";
}

// What the viewer pages (viewer.h) take from the archive.
viewer::Sources ViewerSources(chm::CChmArchive& archive) {
    viewer::Sources sources;
    sources.strTitle = archive.SystemText(3).value_or("");
    sources.strContentsFile = archive.SystemText(0).value_or("");
    sources.strIndexFile = archive.SystemText(1).value_or("");
    if (const auto topic = archive.DefaultTopic()) sources.strDefaultTopic = topic->strEntry;
    return sources;
}

// The largest topic or stylesheet read for its references.
constexpr uint64_t kMaxReferencingBytes = 16ull << 20;

bool EndsWithNoCase(std::string_view text, std::string_view end) {
    if (text.size() < end.size()) return false;
    for (size_t i = 0; i < end.size(); ++i) {
        char c = text[text.size() - end.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != end[i]) return false;
    }
    return true;
}

// The entries written before the answer: the topic, the files it references and those that its
// stylesheets reference (one level each).
std::vector<std::string> FirstEntries(chm::CChmArchive& archive, const std::string& topic) {
    std::vector<std::string> first = {topic};
    const auto add = [&](const std::string& reference) {
        const auto found = archive.FindTopicEntry(reference);
        if (!found || std::find(first.begin(), first.end(), *found) != first.end()) return false;
        first.push_back(*found);
        return true;
    };
    const auto html = archive.ReadObject(topic.c_str(), kMaxReferencingBytes);
    if (!html) return first;
    for (const std::string& reference : PageReferences(topic, *html)) {
        if (!add(reference) || !EndsWithNoCase(first.back(), ".css")) continue;
        const std::string sheet = first.back();
        if (const auto css = archive.ReadObject(sheet.c_str(), kMaxReferencingBytes))
            for (const std::string& inner : StyleReferences(sheet, *css)) add(inner);
    }
    return first;
}

}  // namespace

std::vector<std::string> Answer(const Request& request, std::function<void()>* rest) {
    const std::string& path = request.strPath;
    // Kept by the rest of the unpack, which may run after this returns.
    const auto shared = std::make_shared<chm::CChmArchive>();
    chm::CChmArchive& archive = *shared;
    // The archive checks the container itself before chmlib sees the file (which it opens as
    // the descriptor's own name in /proc: exactly the file the library opened).
    if (!archive.Open(request.nFd)) {
        constexpr std::string_view kCorrupt = "corrupt compiled help file: ";
        std::string finding = archive.FailureReason();
        if (finding.compare(0, kCorrupt.size(), kCorrupt) == 0) finding.erase(0, kCorrupt.size());
        if (finding.empty()) finding = "its header or directory cannot be read";
        return Fail("corrupt", std::string(kCorrupt) + path + ": " + finding);
    }

    std::optional<chm::Topic> topic;
    if (request.nCommand == kHH_HELP_CONTEXT) {
        const auto number = static_cast<uint32_t>(request.nData);
        topic = archive.ContextTopic(number);
        if (!topic)
            return Fail("missing", "the context map of " + path + " has no topic for the number " +
                                       std::to_string(static_cast<int32_t>(number)));
    } else if (request.topic && request.topic->find_first_not_of("/\\") != std::string::npos) {
        topic = chm::ResolveTopicText(
            *request.topic,
            [&archive](const std::string& name) { return archive.FindTopicEntry(name); }, false);
        if (!topic) return Fail("missing", path + " holds no topic " + *request.topic);
    } else {
        topic = archive.DefaultTopic();
        if (!topic) return Fail("missing", path + " names no default topic that it holds");
    }
    // A topic whose name is never unpacked (chm_cache.h) cannot be shown.
    if (!chm::IsSafeEntryName(topic->strEntry))
        return Fail("missing", "the topic " + topic->strEntry + " of " + path +
                                   " has a name that is never unpacked");
    if (request.bLook) return {"topic", topic->strEntry, topic->strFragment};

    const std::string relative = topic->strEntry.substr(1);
    const std::vector<std::string> first = FirstEntries(archive, topic->strEntry);
    // The viewer's frame page, once the topic is in the copy, so its URL works at once; a copy
    // made before there was a viewer gets it when its writer finishes it.
    const viewer::Sources sources = ViewerSources(archive);
    const auto framePage = [&sources](const std::string& folder) {
        if (!chm::HoldsFile(folder, std::string(viewer::kFramePage)))
            viewer::WriteFramePage(folder, sources);
    };
    chm::ShownCopy copy =
        chm::ShowCopy(archive, request.nFd, path, request.strKey, first, framePage, chm::Limits());
    if (copy.strFolder.empty())
        return Fail("cache", path + " cannot be unpacked: " + CacheFailure(copy.error));
    if (!chm::HoldsFile(copy.strFolder, relative))
        return Fail("missing", "the unpacked copy of " + path + " lacks " + topic->strEntry);
    if (copy.writer) {
        // The rest of the copy, the contents, index and search, and the mark that it is whole.
        const uint64_t budget = request.nBudget;
        const uint64_t indexMs = rest != nullptr ? kBackgroundIndexMilliseconds
                                                 : kInPlaceIndexMilliseconds;
        std::shared_ptr<chm::CCopyWriter> writer(std::move(copy.writer));
        std::function<void()> finish = [shared, writer, sources, budget, indexMs]() {
            if (!writer->WriteRest()) return;
            const std::string folder = writer->Folder();
            viewer::Limits limits;
            limits.nIndexMilliseconds = indexMs;
            if (!viewer::PanesWritten(folder)) viewer::WritePanes(folder, sources, limits);
            writer->Finish(budget, viewer::PanesWritten(folder));
        };
        if (rest != nullptr) *rest = std::move(finish);
        else finish();
    }
    return {"shown", copy.strFolder, relative, topic->strFragment};
}

}  // namespace kavro::reader
