// The help reader's answers (see reader.h).
#include "reader/reader.h"

#include <string>
#include <string_view>

#include "platform/posix/chm_archive.h"
#include "platform/posix/chm_cache.h"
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

}  // namespace

std::vector<std::string> Answer(const Request& request, const Hooks& hooks) {
    const std::string& path = request.strPath;
    chm::CChmArchive archive;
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
    chm::UnpackedCopy copy = chm::UnpackOnce(archive, request.nFd, path, request.strKey, chm::Limits(),
                                                request.nBudget);
    if (!copy.strFolder.empty() && !chm::HoldsFile(copy.strFolder, relative)) {
        // A copy that lost the topic (to a cleaner of old files) is made anew, once.
        chm::DiscardCopy(copy.strFolder);
        copy = chm::UnpackOnce(archive, request.nFd, path, request.strKey, chm::Limits(),
                                                request.nBudget);
    }
    if (copy.strFolder.empty())
        return Fail("cache", path + " cannot be unpacked: " + CacheFailure(copy.error));
    if (!chm::HoldsFile(copy.strFolder, relative))
        return Fail("missing", "the unpacked copy of " + path + " lacks " + topic->strEntry);
    // The viewer pages (viewer.h): the frame page once the topic is in the copy, the contents,
    // index and search once the whole copy is; a copy made without them (or whose panes were
    // cut short) gets them now. The library hands the bare topic when there is no frame page.
    const viewer::Sources sources = ViewerSources(archive);
    if (!chm::HoldsFile(copy.strFolder, std::string(viewer::kFramePage)))
        viewer::WriteFramePage(copy.strFolder, sources);
    if (hooks.afterTopic) hooks.afterTopic(copy.strFolder, relative);
    if (!viewer::PanesWritten(copy.strFolder)) viewer::WritePanes(copy.strFolder, sources);
    // Whole once the panes are (chm::IsWholeCopy).
    if (viewer::PanesWritten(copy.strFolder)) chm::MarkWholeCopy(copy.strFolder);
    if (hooks.afterUnpack) hooks.afterUnpack(copy.strFolder);
    return {"shown", copy.strFolder, relative, topic->strFragment};
}

}  // namespace kavro::reader
