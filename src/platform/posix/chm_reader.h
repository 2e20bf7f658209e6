// POSIX calls only.
//
// Asking the help reader (kavro-chm, src/reader) about a compiled help file: the one way the
// library learns anything of a file's contents, since the library never parses compiled help
// itself (a damaged file must not be able to crash or hang the host).
//   - The reader is $KAVRO_CHM_HELPER when that is set and not empty (read through
//     environment.h: a set-user-ID host ignores it), else <libexecdir>/kavro/kavro-chm of the install this
//     library belongs to, found from the library's own location (dladdr) and the relative
//     path from its <libdir> (or, for a program that has the layer built in, its <bindir>) to
//     <libexecdir>, else that <libexecdir> as configured.
//   - It starts with posix_spawn, in a process group of its own, with /dev/null for standard
//     input and error, a pipe as standard output, the file's descriptor as descriptor 3 and no
//     other descriptor of the host, every signal unblocked and the ones that matter to it at
//     their defaults. It answers one line (chm_reader_protocol.h).
//   - The call waits for the answer and the reader's exit at most ReaderBoundMs(): a reader
//     that has not answered and exited by then has its whole process group killed. Whatever
//     happens, the reader is reaped before the call returns (nothing is left as a zombie). A
//     reader that goes on unpacking after its answer (topic first) does so in a process of its
//     own that is no child of the host's: the process started exits once it has answered, and
//     its child finishes the copy; a host that adopts orphans (AdoptsOrphans) has the reader
//     do all of it before answering instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kavro::platform::posix::chm {

// How long a call waits for the reader: generous for the topic of a large file on a loaded
// two-core machine, short beside a user who pressed F1.
inline constexpr int kReaderBoundMs = 5000;

struct ReaderQuestion {
    std::string strPath;  // absolute
    std::string strKey;   // the copy's name (chm_key.h); empty for a look
    uint32_t nCommand = 0;
    uint64_t nData = 0;
    std::optional<std::string> topic;
    bool bLook = false;
    uint64_t nBudget = 0;  // 0: the reader's default
    // Read no file: sweep the cache of temporary trees whose writer has ended.
    bool bSweep = false;
};

// True when this process adopts the orphaned processes beneath it (PR_SET_CHILD_SUBREAPER):
// a reader that went on after its answer would end as its unreaped child, so the reader is
// then asked to write the whole copy before it answers ("--in-place").
bool AdoptsOrphans();

struct ReaderAnswer {
    // The answer's fields (chm_reader_protocol.h); empty when the reader gave none.
    std::vector<std::string> fields;
    // When there are no fields: what became of the reader, in words ("it was ended by signal
    // 11 (SIGSEGV)"), and whether that says the file is at fault (it crashed, hung, ran out of
    // a limit) rather than this machine (no reader installed, no process could be started).
    std::string strFailure;
    bool bFileAtFault = false;
};

// Starts the reader on `fd` (an open regular file, which stays the caller's) and takes its
// answer.
ReaderAnswer AskReader(int fd, const ReaderQuestion& question);

// The reader's path, as found above.
std::string ReaderPath();

// The wait's bound in milliseconds: kReaderBoundMs unless a test lowered it.
int ReaderBoundMs();

namespace detail {
// Tests only: 0 puts back kReaderBoundMs.
void SetReaderBoundMsForTesting(int ms);
}  // namespace detail

}  // namespace kavro::platform::posix::chm
