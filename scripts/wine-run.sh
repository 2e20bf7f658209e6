#!/usr/bin/env bash
# Runs a Windows program of a build tree under Wine, in that tree's own prefix.
#   scripts/wine-run.sh --tree BUILD_DIR [--arch win32|win64] ...
#   scripts/wine-run.sh --tree BUILD_DIR PROGRAM [ARGS...]   run PROGRAM
#   scripts/wine-run.sh --tree BUILD_DIR --restart-silent PROGRAM [ARGS...]
#                                                 run PROGRAM, again when Wine failed to start
#                                                 it (ctest's emulator)
#   scripts/wine-run.sh --tree BUILD_DIR --fresh             start a new prefix for this tree
#   scripts/wine-run.sh --tree BUILD_DIR --prefix            print the prefix (made if needed)
#   scripts/wine-run.sh --tree BUILD_DIR --serve             keep its wineserver up until --stop
#   scripts/wine-run.sh --tree BUILD_DIR --stop              stop its wineserver, drop the prefix
#   scripts/wine-run.sh --tree BUILD_DIR --wine TOOL [ARGS]  run a Wine tool (reg, regsvr32, ...)
#   scripts/wine-run.sh --tree BUILD_DIR --wine64 TOOL [ARGS]  the 64-bit tool (win64 prefixes)
#
# The prefix lives in a temporary folder whose path is kept in BUILD_DIR/wine-prefix.txt; it is
# made (wineboot -i) once, under a lock, so the tests that ctest runs side by side share it. It
# is 32-bit (--arch win32, the default) for the 32-bit tree on purpose: the 32-bit DLLs read
# HKLM\Software where a 32-bit `wine reg` writes. The x64 tree's prefix is 64-bit (--arch
# win64) and holds both registry views; there `wine` runs the 32-bit tools, a program of the
# tree that is a 64-bit image runs under wine64 directly, and --wine64 runs the 64-bit tool, so
# `--wine64 reg` reads and writes the 64-bit view. (Left to the 32-bit loader, a 64-bit program
# is handed on through start.exe and ShellExecuteEx, which on a loaded machine now and then
# fails to start it at all: "Application could not be started ... ShellExecuteEx failed".)
# No window can appear: the graphics driver of the prefix is Wine's null driver.
#
# --restart-silent: now and then, on two busy cores, the 64-bit loader with its output going to
# a pipe (as ctest reads it) exits at once with status 1 and not a word on either stream,
# having run nothing: about once in a thousand starts, and not once in ten thousand with the
# output going to files. So the program's output goes to files, shown when it exits (standard
# output, then standard error), and a run that still failed without a word (a test program of
# the tree always writes something: GoogleTest starts with its banner) is started again, at
# most twice more, with a line on standard error that says so.
set -euo pipefail

[ "${1:-}" = "--tree" ] && [ $# -ge 3 ] || { echo "usage: $0 --tree BUILD_DIR ..." >&2; exit 2; }
tree=$2
shift 2
mkdir -p "$tree"
# The tree's architecture: as given, else as its prefix was made, else 32-bit.
arch=$(cat "$tree/wine-arch.txt" 2>/dev/null || echo win32)
if [ "${1:-}" = "--arch" ] && [ $# -ge 2 ]; then
    arch=$2
    shift 2
fi
restarts=0
if [ "${1:-}" = "--restart-silent" ]; then
    restarts=2
    shift
fi
case "$arch" in win32|win64) ;; *) echo "wine-run: unknown arch $arch" >&2; exit 2 ;; esac
record="$tree/wine-prefix.txt"

export WINEARCH=$arch
# Debian puts the 64-bit loader beside the 32-bit one rather than on PATH.
wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer prompts, no menu entries or file associations on the host.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

make_prefix() {
    local prefix
    prefix=$(mktemp -d "${TMPDIR:-/tmp}/kavro-wine.XXXXXX")
    WINEPREFIX="$prefix" wineboot -i >/dev/null 2>&1
    WINEPREFIX="$prefix" wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f \
        >/dev/null 2>&1
    WINEPREFIX="$prefix" wineserver -w
    [ -f "$prefix/system.reg" ] || { echo "wine-run: wineboot failed in $prefix" >&2; exit 1; }
    # The mark of a finished prefix. (system.reg itself is no such mark: wineserver replaces
    # it by renaming, so it can be missing for a moment while the prefix is in use.)
    : >"$prefix/.kavro-ready"
    printf '%s\n' "$arch" >"$tree/wine-arch.txt"
    printf '%s\n' "$prefix" >"$record.new"
    mv "$record.new" "$record"
}

drop_prefix() {
    local prefix
    prefix=$(cat "$record" 2>/dev/null || true)
    rm -f "$record"
    if [ -n "$prefix" ] && [ -d "$prefix" ]; then
        WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
        WINEPREFIX="$prefix" wineserver -w 2>/dev/null || true
        case "$prefix" in "${TMPDIR:-/tmp}"/kavro-wine.*) rm -rf "$prefix" ;; esac
    fi
}

# True when FILE is a 64-bit Windows image (PE32+: optional header magic 0x20b).
is_pe64() {
    [ -f "$1" ] || return 1
    local offset magic
    offset=$(od -An -t u4 -j 60 -N 4 "$1" 2>/dev/null | tr -d ' ')
    [ -n "$offset" ] || return 1
    magic=$(od -An -t x2 -j $((offset + 24)) -N 2 "$1" 2>/dev/null | tr -d ' ')
    [ "$magic" = 020b ]
}

# Runs the program of the arguments under the loader of its kind, and ends with its status.
run_program() {
    local loader=wine
    if [ "$arch" = win64 ] && is_pe64 "$1"; then loader=$wine64; fi
    [ "$restarts" -gt 0 ] || exec "$loader" "$@"
    local out err status attempt=0
    out=$(mktemp "${TMPDIR:-/tmp}/kavro-wine-out.XXXXXX")
    err=$(mktemp "${TMPDIR:-/tmp}/kavro-wine-err.XXXXXX")
    trap 'rm -f "$out" "$err"' EXIT
    for (( ; ; attempt++)); do
        status=0
        "$loader" "$@" >"$out" 2>"$err" || status=$?
        if [ "$status" = 0 ] || [ -s "$out" ] || [ -s "$err" ] || [ "$attempt" -ge "$restarts" ]; then
            cat "$out"
            cat "$err" >&2
            exit "$status"
        fi
        echo "wine-run: $1 ended with status $status without a word: Wine did not start it; starting it again" >&2
    done
}

# Sets WINEPREFIX to the tree's prefix, making it first when there is none.
use_prefix() {
    exec 9>"$tree/wine-prefix.lock"
    flock 9
    local prefix
    prefix=$(cat "$record" 2>/dev/null || true)
    if [ -z "$prefix" ] || [ ! -f "$prefix/.kavro-ready" ]; then
        drop_prefix
        make_prefix
        prefix=$(cat "$record")
    fi
    flock -u 9
    export WINEPREFIX="$prefix"
}

case "${1:-}" in
    --fresh)
        exec 9>"$tree/wine-prefix.lock"
        flock 9
        drop_prefix
        make_prefix
        cat "$record"
        ;;
    --prefix)
        use_prefix
        printf '%s\n' "$WINEPREFIX"
        ;;
    --serve)
        # With the default, the server exits a few seconds after its last client, and a
        # program starting at that moment gets "Connection reset by peer" (seen on a loaded
        # machine with tests running side by side); a server kept up also saves each test
        # program its start. The server, and Wine's own service processes that the first
        # program starts and that live as long as the server, get neither the lock nor
        # anybody's output: they would hold both until --stop (and ctest waits for a test's
        # output to close). `wineserver -w` no longer returns for such a prefix.
        use_prefix
        exec 9>&-
        wineserver -p </dev/null >/dev/null 2>&1
        wine reg query 'HKCU\Software\Wine\Drivers' </dev/null >/dev/null 2>&1
        ;;
    --stop)
        exec 9>"$tree/wine-prefix.lock"
        flock 9
        drop_prefix
        ;;
    --wine)
        shift
        use_prefix
        exec wine "$@"
        ;;
    --wine64)
        shift
        use_prefix
        exec "$wine64" "$@"
        ;;
    "")
        echo "usage: $0 --tree BUILD_DIR PROGRAM [ARGS...]" >&2
        exit 2
        ;;
    *)
        use_prefix
        run_program "$@"
        ;;
esac
