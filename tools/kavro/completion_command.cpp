// completion: a completion script for bash, zsh or fish, and the words it asks the tool for
// (`kavro __complete devices|links`): device identifiers from the device file and the link
// IDs and names of a device's databases.
#include <ostream>
#include <set>

#include "base/ascii.h"
#include "caching_platform.h"
#include "commands.h"
#include "request/run_request.h"
#include "service/device_file_service.h"
#include "settings.h"

namespace kavro::tool {

namespace {

// The commands, and the options each takes beyond the global ones.
constexpr const char* kCommands =
    "open test help-type lookup explain check db devices lint list search doctor completion";
// Fill puts this list in place of @GLOBAL@ in the bash and zsh scripts. The fish script has no
// such mark: it declares its options one by one, so a new global option has to be added there as
// well.
constexpr const char* kGlobal = "--registry --devices --json --version -V --help";

// The script walks the words before the cursor: options that take a value skip it, the first plain
// word becomes cmd and the second sub. For `kavro --devices d.ini open 5` it keeps `--devices
// d.ini` in _kavro_settings, finds cmd=open with sub empty, and so asks the tool for link words
// from that same device file. mapfile reads one word a line, which keeps a link name with blanks
// whole. The SH delimiter of the raw string lets the shell text hold a quote after a parenthesis.
constexpr const char* kBash = R"SH(# bash completion for kavro (kavro completion bash)
_kavro_words() {
    # The tool's own answer, with the --registry and --devices of the line typed so far.
    "${COMP_WORDS[0]}" "${_kavro_settings[@]}" __complete "$@" 2>/dev/null
}

_kavro() {
    local cur="${COMP_WORDS[COMP_CWORD]}" prev="${COMP_WORDS[COMP_CWORD-1]}"
    local cmd="" sub="" device="" i
    _kavro_settings=()
    for ((i = 1; i < COMP_CWORD; i++)); do
        case "${COMP_WORDS[i]}" in
            --registry|--devices) _kavro_settings+=("${COMP_WORDS[i]}" "${COMP_WORDS[i+1]}"); ((i++)) ;;
            --device) device="${COMP_WORDS[i+1]}"; ((i++)) ;;
            --output|--format) ((i++)) ;;
            -*) ;;
            *) if [ -z "$cmd" ]; then cmd="${COMP_WORDS[i]}"; elif [ -z "$sub" ]; then sub="${COMP_WORDS[i]}"; fi ;;
        esac
    done
    local words=()
    case "$prev" in
        --registry|--devices|--output)
            COMPREPLY=($(compgen -f -- "$cur")); return ;;
        --format)
            COMPREPLY=($(compgen -W "text json html junit sarif" -- "$cur")); return ;;
        --device)
            mapfile -t words < <(_kavro_words devices) ;;
        *)
            case "$cur" in
                -*)
                    local options="@GLOBAL@"
                    case "$cmd" in
                        open) options="$options --device --dry-run" ;;
                        test|help-type|lookup|explain|list|search|doctor) options="$options --device" ;;
                        check) options="$options --device --all-devices --format --output" ;;
                    esac
                    COMPREPLY=($(compgen -W "$options" -- "$cur")); return ;;
            esac
            case "$cmd" in
                "") COMPREPLY=($(compgen -W "@COMMANDS@" -- "$cur")); return ;;
                open|test|help-type|explain|lookup)
                    [ -n "$sub" ] && return
                    if [ -n "$device" ]; then mapfile -t words < <(_kavro_words links --device "$device")
                    else mapfile -t words < <(_kavro_words links); fi ;;
                completion) [ -z "$sub" ] && COMPREPLY=($(compgen -W "bash zsh fish" -- "$cur")); return ;;
                db) [ -z "$sub" ] && COMPREPLY=($(compgen -W "get" -- "$cur")) || COMPREPLY=($(compgen -f -- "$cur")); return ;;
                lint) COMPREPLY=($(compgen -f -- "$cur")); return ;;
                *) return ;;
            esac ;;
    esac
    # Device identifiers hold "#", link names blanks: each word is offered quoted for the shell.
    local typed="${cur#[\'\"]}" w
    COMPREPLY=()
    for w in "${words[@]}"; do
        [[ "$w" == "$typed"* ]] && COMPREPLY+=("$(printf '%q' "$w")")
    done
}
complete -F _kavro kavro
)SH";

// It takes the same path as the bash script, but zsh counts words from 1, so the loop starts at 2
// to pass the program name. The (f) flag splits the tool's answer at line ends only, which keeps
// names with blanks whole, and (Q) takes off the quotes typed around a device. The test at the end
// serves two ways of loading: autoloaded through the #compdef line, the first call has to run
// _kavro itself; sourced, the script only registers it.
constexpr const char* kZsh = R"SH(#compdef kavro
# zsh completion for kavro (kavro completion zsh)
_kavro() {
    local -a settings found
    local cmd="" sub="" device="" i
    for (( i = 2; i < CURRENT; i++ )); do
        case ${words[i]} in
            --registry|--devices) settings+=(${words[i]} ${words[i+1]}); (( i++ )) ;;
            --device) device=${(Q)words[i+1]}; (( i++ )) ;;
            --output|--format) (( i++ )) ;;
            -*) ;;
            *) if [[ -z $cmd ]]; then cmd=${words[i]}; elif [[ -z $sub ]]; then sub=${words[i]}; fi ;;
        esac
    done
    case ${words[CURRENT-1]} in
        --registry|--devices|--output) _files; return ;;
        --format) compadd -- text json html junit sarif; return ;;
        --device)
            found=(${(f)"$(${words[1]} $settings __complete devices 2>/dev/null)"})
            compadd -- $found; return ;;
    esac
    if [[ ${words[CURRENT]} == -* ]]; then
        local -a options
        options=(@GLOBAL@)
        case $cmd in
            open) options+=(--device --dry-run) ;;
            test|help-type|lookup|explain|list|search|doctor) options+=(--device) ;;
            check) options+=(--device --all-devices --format --output) ;;
        esac
        compadd -- $options; return
    fi
    case $cmd in
        "") compadd -- @COMMANDS@ ;;
        open|test|help-type|explain|lookup)
            [[ -n $sub ]] && return
            if [[ -n $device ]]; then
                found=(${(f)"$(${words[1]} $settings __complete links --device $device 2>/dev/null)"})
            else
                found=(${(f)"$(${words[1]} $settings __complete links 2>/dev/null)"})
            fi
            compadd -- $found ;;
        completion) [[ -z $sub ]] && compadd -- bash zsh fish ;;
        db) if [[ -z $sub ]]; then compadd -- get; else _files; fi ;;
        lint) _files ;;
    esac
}
if [[ $zsh_eval_context[-1] == loadautofunc ]]; then
    _kavro "$@"
else
    compdef _kavro kavro
fi
)SH";

// Fish completion is declarative: each `complete` line adds candidates under its own condition
// instead of one function choosing between them. The first one, with -f, turns file names off, and
// -F turns them on again where a path is expected. Fish splits the output of a command
// substitution at line ends, so one word a line is the right form here too. @COMMANDS@ is the only
// mark that Fill replaces in this script.
constexpr const char* kFish = R"SH(# fish completion for kavro (kavro completion fish)
function __kavro_words
    # The tool's own answer, with the --registry, --devices and --device typed so far.
    set -l tokens (commandline -opc)
    set -l args
    set -l i 2
    while test $i -le (count $tokens)
        switch $tokens[$i]
            case --registry --devices
                set i (math $i + 1)
                set -a args $tokens[(math $i - 1)] $tokens[$i]
            case --device
                set i (math $i + 1)
                if test "$argv[1]" = links
                    set -a args --device $tokens[$i]
                end
        end
        set i (math $i + 1)
    end
    $tokens[1] $args[1..2] $args[3..4] __complete $argv[1] $args[5..-1] 2>/dev/null
end

function __kavro_needs_command
    set -l tokens (commandline -opc)
    for t in $tokens[2..-1]
        switch $t
            case --registry --devices --json --version -V --help '-*'
            case '*'
                return 1
        end
    end
    return 0
end

complete -c kavro -f
complete -c kavro -n __kavro_needs_command -a '@COMMANDS@'
complete -c kavro -l registry -r -F -d 'registry file of this run'
complete -c kavro -l devices -r -F -d 'device file of this run'
complete -c kavro -l json -d 'one JSON document on standard output'
complete -c kavro -s V -l version -d 'print the version'
complete -c kavro -l device -x -a '(__kavro_words devices)' -d 'device identifier'
complete -c kavro -n '__fish_seen_subcommand_from open' -l dry-run -d 'start nothing'
complete -c kavro -n '__fish_seen_subcommand_from check' -l all-devices -d 'every device'
complete -c kavro -n '__fish_seen_subcommand_from check' -l format -x -a 'text json html junit sarif'
complete -c kavro -n '__fish_seen_subcommand_from check' -l output -r -F
complete -c kavro -n '__fish_seen_subcommand_from open test help-type explain lookup' -x -a '(__kavro_words links)'
complete -c kavro -n '__fish_seen_subcommand_from completion' -x -a 'bash zsh fish'
complete -c kavro -n '__fish_seen_subcommand_from lint' -F
)SH";

// Takes the script by value and edits that copy, replacing a mark as often as it occurs. A
// replacement text must not contain its own mark, or the search would find it again and the loop
// would not end.
std::string Fill(std::string script) {
    // std::pair deduces const char* for both members, so the two pairs have one type although the
    // literals differ in length; the braced list needs that.
    for (auto [mark, text] : {std::pair{"@COMMANDS@", kCommands}, std::pair{"@GLOBAL@", kGlobal}})
        for (size_t at; (at = script.find(mark)) != std::string::npos;)
            script.replace(at, std::string(mark).size(), text);
    return script;
}

}  // namespace

// A shell other than bash and zsh gets the fish script, so the name has to be checked before this
// call.
int CompletionCommand(Context& ctx, const std::string& shell) {
    if (shell == "bash") ctx.out << Fill(kBash);
    else if (shell == "zsh") ctx.out << Fill(kZsh);
    else ctx.out << Fill(kFish);
    return kExitOk;
}

// Answers the scripts with plain lines, since they split at line ends; ctx.json is not consulted.
// A `what` other than "devices" is taken as a request for links.
int CompleteWordsCommand(Context& ctx, const std::string& what, const std::string& device) {
    const std::string path = DeviceFilePath(ctx.system);
    if (what == "devices") {
        for (const std::string& d : service::CDeviceFile(path).Devices()) ctx.out << d << '\n';
        return kExitOk;
    }
    // Link IDs and names of the device's databases, each once.
    std::string id = device;
    // Without a device the current one is used. When that cannot be determined, the ConfigError
    // stops here and the command fails with no words printed, instead of reaching main as a
    // configuration error.
    if (id.empty()) {
        try {
            id = CurrentDeviceId(path);
        } catch (const ConfigError&) {
            return kExitFailed;
        }
    }
    // The cache is declared before the state and the request that use it, so it is destroyed after
    // them. It also hands out the parsed index of each database below.
    CCachingPlatform cache(ctx.system);
    CProcessState state(cache);
    // One set spans both databases and both sections, so a key that stands in several places is
    // printed once, where it is first met. The set only filters; it does not sort the output.
    std::set<std::string> seen;
    // The request is run only to learn the two database paths it arrives at; no link is looked up.
    // The string id lives past the call, which keeps the c_str() pointer valid throughout.
    RunRequest(cache, state, DeviceSource::Ansi(id.c_str()), std::nullopt, [&](CLinkRequest& r) {
        for (const std::string& file : {r.m_strDatabase, r.m_strProductDatabase}) {
            // A path may be empty and a file may have no index; either way the other database
            // still contributes its words.
            const CProfileIndex* db = file.empty() ? nullptr : cache.File(file);
            if (db == nullptr) continue;
            for (const char* section : {"Links", "LinkNames"})
                for (const std::string& k : db->Keys(section))
                    if (seen.insert(k).second) ctx.out << k << '\n';
        }
        // The result of RunRequest is not used, so this value has no effect on the exit status: a
        // device without databases gives no words and exit 0.
        return 1;
    });
    return kExitOk;
}

}  // namespace kavro::tool
