#!/usr/bin/env bash
# The first Quick start command: installs what is missing, builds the project into build/linux
# and runs kavro on the demo (examples/demo), so that real links resolve on a fresh machine.
# The build writes the demo's registry and device files, with absolute paths, and its help
# folder (examples/demo/help and the guide.chm compiled from examples/demo/guide-src) into
# build/linux/demo; everything below reads them through --registry. Compiled help is unpacked
# into build/linux/demo/cache (XDG_CACHE_HOME), so the demo writes nothing outside the build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

build=${KAVRO_BUILD_DIR:-build/linux}  # the README's build folder
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target kavro kavrolink kavrodemo_entry kavrodemo_help

# The demo's registry file says which opener, viewer and device file to use; the variables
# that would override it (KAVRO_OPENER and the others) are set aside for the demo's run.
for variable in $(compgen -e); do
  case $variable in KAVRO_BUILD_DIR) ;; KAVRO_*) unset "$variable" ;; esac
done

kavro="$build/tools/kavro/kavro"
registry="$build/demo/registry.reg"
device='#Tarnwick#M100'
case $build in
  /*) export XDG_CACHE_HOME="$build/demo/cache" ;;
  *) export XDG_CACHE_HOME="$PWD/$build/demo/cache" ;;
esac
# The help reader that reads guide.chm for the library: the build tree's (an install finds
# its own in <libexecdir>/kavro).
export KAVRO_CHM_HELPER="${XDG_CACHE_HOME%/demo/cache}/libexec/kavro/kavro-chm"

bold='' plain=''
if [ -t 1 ]; then bold=$'\033[1m' plain=$'\033[0m'; fi
step() {
  printf '\n%s==== %s%s\n' "$bold" "$1" "$plain"
  printf '$ kavro %s\n\n' "$2"
}
fail() {
  echo "demo: $*" >&2
  exit 1
}

step "The devices of the demo's device file" "--registry $registry devices"
"$kavro" --registry "$registry" devices

# Every link and name of every device's databases, tested as the library tests them. Nothing
# may be broken: a broken entry means the demo itself is broken. (The demo's TA link, which
# opens nothing anywhere, is in reserved/zvqkav10.kdb, which no device reads.)
# Links that are sound but need what this machine lacks (lp for link 201, the print verb) are
# listed as not openable here, with the reason, and do not count as broken. The verdict is read
# from the JSON report, whose "broken" list holds the broken entries only.
step "Every link of every device, tested" "--registry $registry check --all-devices"
status=0
"$kavro" --registry "$registry" check --all-devices || status=$?
[ "$status" -eq 0 ] || fail "kavro check found the demo broken (exit status $status)"
report=$("$kavro" --registry "$registry" --json check --all-devices) || true
others=$(jq -r '.devices[] | .device as $d | .broken[]
                | "\($d): \(.kind) \(.link): \(.reason)"' <<<"$report") ||
  fail "kavro check gave no JSON report"
[ -z "$others" ] || fail "links that should work are broken:"$'\n'"$others"
unopenable=$(jq -r '[.devices[] | .not_openable[] | "\(.kind) \(.link): \(.reason)"]
                    | unique | .[]' <<<"$report")
echo "(Nothing is broken."
if [ -n "$unopenable" ]; then
  echo " The links listed as NOT OPENABLE HERE are sound, but this machine lacks what opening"
  echo " them needs, so \`kavro open\` fails for them here:"
  sed 's/^/   /' <<<"$unopenable"
fi
echo " Every other link opens on this machine.)"

step "How link 110 (a program started with macro arguments) resolves" \
     "--registry $registry explain 110 --device '$device'"
"$kavro" --registry "$registry" explain 110 --device "$device"

step "Opening the link named Readme, as a dry run" \
     "--registry $registry open Readme --device '$device' --dry-run"
"$kavro" --registry "$registry" open Readme --device "$device" --dry-run

# Link 150 for real: the built-in HTML Help control finds context number 150 in the map of
# guide.chm, unpacks the file and hands the opener, as a file:// URL, the viewer page of the
# unpacked copy: the topic in its main pane, the file's contents, index and search beside it.
# The demo's opener (examples/demo/bin/demo-open) prints what it is given instead of opening it.
step "Opening link 150, a topic of the compiled help file guide.chm by its context number" \
     "--registry $registry open 150 --device '$device'"
opened=$("$kavro" --registry "$registry" open 150 --device "$device" 2>&1) ||
  fail "link 150 did not open: $opened"
printf '%s\n' "$opened"
url=$(sed -n 's/^demo opener: would open \(file:[^ ]*\) (from .*/\1/p' <<<"$opened")
[ -n "$url" ] || fail "the opener was given no file:// URL for link 150"
decoded() { printf '%b' "${1//%/\\x}"; }
address=${url#file://}
page=$(decoded "${address%%#*}")
[ -f "$page" ] || fail "the opener was given $url, but $page does not exist"
case $page in
  */'$kavro/viewer.htm')
    # The viewer page: its fragment names the topic in the copy (with the topic's own #part).
    name=$(decoded "${address#*#}")
    name=${name%%#*}
    copy=${page%/\$kavro/viewer.htm}
    topic=$copy/$name ;;
  *) topic=$page name=${page##*/} ;;
esac
[ -f "$topic" ] || fail "the opener was given $url, but its topic $topic does not exist"
if [ "$page" != "$topic" ]; then
  # The topic comes first; the rest of the copy, with the contents, index and search, is
  # written after the call has returned, and $kavro/whole marks it done (a minute at most here).
  for _ in $(seq 600); do
    [ -f "$copy/\$kavro/whole" ] && break
    sleep 0.1
  done
  [ -f "$copy/\$kavro/whole" ] || fail "the copy $copy was not whole within a minute"
fi
for pane in contents.htm keywords.htm search.htm search-index.js; do
  [ "$page" = "$topic" ] || [ -f "${page%/*}/$pane" ] || fail "the viewer of $url lacks $pane"
done
title=$(sed -n 's:.*<title>\(.*\)</title>.*:\1:p' "$topic")
if [ "$page" != "$topic" ]; then
  cat <<EOT

The opener was given the viewer page of guide.chm, unpacked into ${copy}:
  $url
It shows the topic "$title" ($name) in its main pane
and, beside it, the file's table of contents, its index with a filter box and a full-text
search, which need no network. (The
library unpacks into \$XDG_CACHE_HOME/kavro/chm, by default ~/.cache/kavro/chm; the demo sets
XDG_CACHE_HOME to $build/demo/cache.) With xdg-open as the opener, a desktop shows it in its
browser:
  KAVRO_OPENER=xdg-open $kavro --registry $registry open 150 --device '$device'
A picture of it, without a desktop (docs/viewer.md):
  chromium --headless --window-size=1200,800 --screenshot=viewer.png '$url'
KAVRO_HTMLHELP_PANES=0 hands the opener the bare topic instead.
EOT
else
  cat <<EOT

The opener was given the topic "$title", unpacked from guide.chm:
  $topic
(KAVRO_HTMLHELP_PANES or HtmlHelpPanes is 0, so the bare topic, without the viewer's contents,
index and search; the library unpacks into \$XDG_CACHE_HOME/kavro/chm, by default
~/.cache/kavro/chm, and the demo sets XDG_CACHE_HOME to $build/demo/cache.)
EOT
fi

defaults=$(cat "$build/demo/default-config-folder" 2>/dev/null || echo '<sysconfdir>/kavro')
cat <<EOT

The demo's files: examples/demo (the help folder's sources, the help project of guide.chm,
tours, templates) and $build/demo (the registry and device files and the help folder of this
build). Without --registry (or KAVRO_REGISTRY), kavro and the library read
$defaults/registry.reg, and the device file $defaults/devices.ini unless the registry file
names another (the install's sysconfdir: /etc/kavro for a /usr install). Try, for instance:
  $kavro --registry $registry open 156 --device '$device'
  $kavro --registry $registry open 150 --device '#Tarnwick#M100' --dry-run
  $kavro --registry $registry explain 'M200 tour' --device '#Tarnwick#M200'
  $kavro --registry $registry --json test 250 --device '#Tarnwick#M100'
EOT
