#!/usr/bin/env bash
# The examples of docs/authoring.md, taken out of the guide and run through the tool, so that
# the guide cannot drift from the code.
#
#   guide_examples.sh KAVRO GUIDE WORKDIR
#
# The guide marks its examples with the info string of a fenced block:
#   ```ini kavro-example file=PATH                 PATH, given whole
#   ```ini kavro-example file=PATH section=NAME    lines of section [NAME] of PATH
#   ```text kavro-example-files                    further files of the suite, one path a
#                                                  line; a final "*" marks a program
#   ```ini kavro-mistakes                          a database with mistakes, which lint must
#                                                  report (one line each, at least three)
#   ```ini kavro-example-chm file=PATH output=OUT  a help project (.hhp), compiled with chmcmd
#                                                  as the guide says into OUT; every HH link
#                                                  to it must then be in its context map
# PATH is relative to the suite's root, which stands for "/": the paths inside the examples
# (/opt/vistane/..., /etc/kavro/...) are rewritten to lie under WORKDIR/root. A section block
# of a file that is given whole must hold nothing but lines of that section of the whole
# file; a file that is not given whole is made of its section blocks.
#
# Then: every link database (zvqkav10.kdb, zvokav08.*) passes `kavro lint` (exit 0), the
# guide's block of mistakes fails it, and over the suite's own registry and device file, on a
# machine that has an opener and a WinHelp viewer, `kavro doctor` finds the configuration in
# order and `kavro check --all-devices` finds nothing broken (both exit 0).
set -euo pipefail

kavro=$1
guide=$2
work=$3

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

rm -rf "$work"
root=$work/root
blocks=$work/blocks
mkdir -p "$root" "$blocks"

# One file per marked block: blocks/NNN holds the contents, blocks/NNN.info the info string.
awk -v out="$blocks" '
  function fail(msg) { printf "%s:%d: %s\n", FILENAME, FNR, msg > "/dev/stderr"; bad = 1; exit 1 }
  inblock && /^```[ \t]*$/ { close(file); inblock = 0; next }
  inblock { print > file; next }
  /^```[a-z]* kavro-(example|mistakes)/ {
    n++
    file = sprintf("%s/%03d", out, n)
    info = $0
    sub(/^```[a-z]* /, "", info)
    print info > (file ".info")
    close(file ".info")
    printf "" > file
    inblock = 1
    next
  }
  END { if (inblock && !bad) fail("example block not closed") }
' "$guide"

count=$(find "$blocks" -name '*.info' | wc -l)
[ "$count" -gt 0 ] || fail "no example blocks found in $guide"

# The value of attribute $2 in the info string $1, or "".
attr() { sed -n "s/.*[[:space:]]$2=\([^[:space:]]*\).*/\1/p" <<<"$1"; }

# Whole files first, then the section blocks.
for info in "$blocks"/*.info; do
  block=${info%.info}
  text=$(cat "$info")
  case "$text" in
    kavro-example-files*)
      while IFS= read -r line; do
        [ -n "$line" ] || continue
        path=${line%\*}
        [ "${path#/}" = "$path" ] || fail "file list: absolute path $line"
        mkdir -p "$(dirname "$root/$path")"
        if [ "$path" != "$line" ]; then
          printf '#!/bin/sh\nexit 0\n' >"$root/$path"
          chmod +x "$root/$path"
        else
          printf 'example file %s\n' "$path" >"$root/$path"
        fi
      done <"$block"
      ;;
    kavro-example-chm*) ;;  # compiled below, once the suite's other files are in place
    kavro-example*)
      file=$(attr "$text" file)
      section=$(attr "$text" section)
      [ -n "$file" ] || fail "example block without file=: $text"
      [ -n "$section" ] && continue
      [ ! -e "$root/$file.whole" ] || fail "$file is given whole twice"
      mkdir -p "$(dirname "$root/$file")"
      cp "$block" "$root/$file"
      touch "$root/$file.whole"
      ;;
    kavro-mistakes*)
      mkdir -p "$work/mistakes"
      cp "$block" "$work/mistakes/zvqkav10.kdb"
      ;;
    *) fail "unknown example marker: $text" ;;
  esac
done

# The lines of section [$2] in the INI file $1 (comments and blank lines left out).
section_lines() {
  awk -v want="$2" '
    /^[ \t]*\[/ { s = $0; sub(/^[ \t]*\[/, "", s); sub(/\].*$/, "", s); on = (tolower(s) == tolower(want)); next }
    on && !/^[ \t]*(;|$)/ { print }
  ' "$1"
}

for info in "$blocks"/*.info; do
  block=${info%.info}
  text=$(cat "$info")
  case "$text" in kavro-example-files* | kavro-example-chm* | kavro-mistakes*) continue ;; esac
  section=$(attr "$text" section)
  [ -n "$section" ] || continue
  file=$(attr "$text" file)
  if [ -e "$root/$file.whole" ]; then
    # The guide shows these lines as part of the whole file: they must be there.
    while IFS= read -r line; do
      case "$line" in '' | ';'*) continue ;; esac
      section_lines "$root/$file" "$section" | grep -xF -- "$line" >/dev/null ||
        fail "$file: [$section] of the whole file lacks the line shown elsewhere: $line"
    done <"$block"
  else
    mkdir -p "$(dirname "$root/$file")"
    if ! grep -qxiF "[$section]" "$root/$file" 2>/dev/null; then
      [ -s "$root/$file" ] && printf '\n' >>"$root/$file"
      printf '[%s]\n' "$section" >>"$root/$file"
      cat "$block" >>"$root/$file"
    else
      # Another block of the same section: its lines join that section at the file's end,
      # which only works while it is the last section.
      last=$(grep -i '^\[' "$root/$file" | tail -n 1)
      [ "${last,,}" = "[${section,,}]" ] ||
        fail "$file: section blocks of [$section] are not together"
      cat "$block" >>"$root/$file"
    fi
  fi
done
find "$root" -name '*.whole' -delete

# The examples' absolute paths, moved under the suite's root.
while IFS= read -r -d '' f; do
  [ -x "$f" ] && continue
  sed -i -e "s|/opt/vistane|$root/opt/vistane|g" -e "s|/etc/kavro|$root/etc/kavro|g" "$f"
done < <(find "$root" -type f -print0)

# The compiled help files whose projects the guide shows: compiled with chmcmd as the guide
# says, from pages made for the files that [FILES] lists, into the place output= names (after
# the file list, which may name the same file as a plain example file).
chmcmd=$(command -v chmcmd || command -v chmcmd-3.2.2 || true)
chm_outputs=()
for info in "$blocks"/*.info; do
  block=${info%.info}
  text=$(cat "$info")
  case "$text" in kavro-example-chm*) ;; *) continue ;; esac
  [ -n "$chmcmd" ] || fail "chmcmd is not installed (Debian package fp-utils): the guide's help project cannot be compiled"
  file=$(attr "$text" file) output=$(attr "$text" output)
  [ -n "$file" ] && [ -n "$output" ] || fail "help project block without file= or output=: $text"
  project=$(dirname "$root/$file")
  mkdir -p "$project" "$(dirname "$root/$output")"
  cp "$block" "$root/$file"
  awk '/^\[/ { on = ($0 == "[FILES]"); next } on && NF { print }' "$block" |
    while IFS= read -r page; do
      printf '<html><head><title>%s</title></head><body><p>%s</p></body></html>\n' \
        "$page" "$page" >"$project/$page"
    done
  compiled=$(sed -n 's/^Compiled file=//p' "$block" | tr -d '\r')
  [ -n "$compiled" ] || fail "the help project $file names no Compiled file"
  (cd "$project" && "$chmcmd" --no-html-scan "$(basename "$file")" >"$work/chmcmd.log" 2>&1) ||
    { cat "$work/chmcmd.log" >&2; fail "chmcmd cannot compile the guide's $file"; }
  [ -f "$project/$compiled" ] || fail "chmcmd wrote no $compiled for $file"
  cp "$project/$compiled" "$root/$output"
  chm_outputs+=("$output")
done

echo "--- the example suite"
(cd "$root" && find . -type f | sort)

# Every link type has an example record.
databases=()
while IFS= read -r -d '' f; do databases+=("$f"); done < <(
  find "$root" -type f \( -name zvqkav10.kdb -o -name 'zvokav08.*' \) -print0 | sort -z)
[ ${#databases[@]} -gt 0 ] || fail "no link database among the examples"
for code in WH HH WE WX SE WL TD TE TA; do
  found=no
  for db in "${databases[@]}"; do
    if section_lines "$db" Links | cut -d= -f2- | cut -d, -f2 | grep -x "$code" >/dev/null; then
      found=yes
      break
    fi
  done
  [ $found = yes ] || fail "no example record of type $code"
done

echo "--- kavro lint"
status=0
"$kavro" lint "${databases[@]}" || status=$?
[ $status -eq 0 ] || fail "kavro lint exit status $status on the guide's databases"

# The mistakes the guide shows are the mistakes lint reports.
mistakes=$work/mistakes/zvqkav10.kdb
[ -f "$mistakes" ] || fail "the guide shows no mistakes for lint (a kavro-mistakes block)"
status=0
report=$("$kavro" lint "$mistakes") || status=$?
printf '%s\n' "$report"
[ $status -eq 1 ] || fail "kavro lint exit status $status on the guide's mistakes, expected 1"
lines=$(grep -o "^$mistakes:[0-9]*:" <<<"$report" | sort -u | wc -l)
[ "$lines" -ge 3 ] || fail "kavro lint reports $lines lines of the guide's three mistakes"

registry=$root/etc/kavro/registry.reg
[ -f "$registry" ] || fail "the guide has no example registry file etc/kavro/registry.reg"
[ -f "$root/etc/kavro/devices.ini" ] || fail "the guide has no example device file"

# A machine with an opener and a WinHelp viewer: both accept whatever they are given.
export KAVRO_OPENER=true KAVRO_WINHELP_VIEWER=true
unset KAVRO_REGISTRY KAVRO_DEVICE_INFO KAVRO_DEBUG KAVRO_HTMLHELP_VIEWER

echo "--- kavro doctor"
status=0
"$kavro" --registry "$registry" doctor || status=$?
[ $status -eq 0 ] || fail "kavro doctor finds a problem in the guide's configuration (exit $status)"

echo "--- kavro check --all-devices"
status=0
"$kavro" --registry "$registry" check --all-devices || status=$?
[ $status -eq 0 ] || fail "kavro check found broken links in the guide's suite (exit $status)"

# The run saw the suite: every device of the device file, every link of the primary database.
json=$("$kavro" --registry "$registry" --json check --all-devices)
primary=$root/opt/vistane/help/zvqkav10.kdb
links=$(section_lines "$primary" Links | grep -c '=')
checked=$(grep -o '"checked": *[0-9]*' <<<"$json" | head -n 1 | grep -o '[0-9]*$')
[ -n "$checked" ] || fail "check --json gave no count of what it checked"
devices=$(grep -c '^\[#' "$root/etc/kavro/devices.ini")
[ "$checked" -ge $((links * devices)) ] ||
  fail "check tested $checked links and names; the suite has $links links on each of $devices devices"
for device in $(grep -o '^\[#[^]]*' "$root/etc/kavro/devices.ini" | tr -d '['); do
  grep -qF "\"$device\"" <<<"$json" || fail "check did not report device $device"
done
# The compiled help file maps every number its HH links ask for: no finding names the map.
[ ${#chm_outputs[@]} -gt 0 ] || fail "the guide shows no help project (a kavro-example-chm block)"
if grep -q 'context map' <<<"$json"; then
  fail "an HH link asks for a number that the compiled guide's context map lacks: $(grep 'context map' <<<"$json")"
fi
# And the guide's own command: its link 150 opens.
"$kavro" --registry "$registry" test 150 --device "#Tarnwick#K20" ||
  fail "kavro test 150 fails on the help file compiled from the guide's project"

echo "ok: $count example blocks, ${#databases[@]} databases linted, $checked links and names checked, ${#chm_outputs[@]} help project compiled"
