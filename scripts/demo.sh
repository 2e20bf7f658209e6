#!/usr/bin/env bash
# The first Quick start command: installs what is missing, builds the project into build/linux
# and runs kavro on the demo's help folder (examples/demo), so that real links resolve on a
# fresh machine. The build writes the demo's registry and device files, with absolute paths,
# into build/linux/demo; everything below reads them through --registry.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

build=${KAVRO_BUILD_DIR:-build/linux}  # the README's build folder
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target kavro kavrolink kavrodemo_entry

kavro="$build/tools/kavro/kavro"
registry="$build/demo/registry.reg"
device='#Tarnwick#M100'

bold='' plain=''
if [ -t 1 ]; then bold=$'\033[1m' plain=$'\033[0m'; fi
step() {
  printf '\n%s==== %s%s\n' "$bold" "$1" "$plain"
  printf '$ kavro %s\n\n' "$2"
}

step "The devices of the demo's device file" "--registry $registry devices"
"$kavro" --registry "$registry" devices

# Every link and name of every device's databases, tested as the library tests them. The one
# TA link of the demo is listed: the library recognises the type but has no action for it, so
# its test fails by design. Anything else listed means the demo itself is broken.
step "Every link of every device, tested" "--registry $registry check --all-devices"
status=0
report=$("$kavro" --registry "$registry" check --all-devices) || status=$?
printf '%s\n' "$report"
if [ "$status" -gt 1 ] || printf '%s\n' "$report" | grep 'BROKEN' | grep -qv 'TA links have no action'; then
  echo "demo: links that should work are broken (exit status $status)" >&2
  exit 1
fi
echo "(Link 500 is the demo's TA link: the library knows the type but has no action for it, so"
echo " its test fails by design and check lists it. Links listed as NOT OPENABLE HERE are sound"
echo " but need what this machine lacks, e.g. lp for link 201; every other link opens here.)"

step "How link 110 (a program started with macro arguments) resolves" \
     "--registry $registry explain 110 --device '$device'"
"$kavro" --registry "$registry" explain 110 --device "$device"

step "Opening the link named Readme, as a dry run" \
     "--registry $registry open Readme --device '$device' --dry-run"
"$kavro" --registry "$registry" open Readme --device "$device" --dry-run

defaults=$(cat "$build/demo/default-config-folder" 2>/dev/null || echo '<sysconfdir>/kavro')
cat <<EOT

The demo's files: examples/demo (help folder, tours, templates) and $build/demo (the
registry and device files of this build). Without --registry (or KAVRO_REGISTRY), kavro and the
library read $defaults/registry.reg, and the device file $defaults/devices.ini
unless the registry file names another (the install's sysconfdir: /etc/kavro for a /usr
install). Try, for instance:
  $kavro --registry $registry open 150 --device '#Tarnwick#M100' --dry-run
  $kavro --registry $registry explain 'M200 tour' --device '#Tarnwick#M200'
  $kavro --registry $registry --json test 250 --device '#Tarnwick#M100'
EOT
