#!/usr/bin/env bash
# The Debian packages, built by scripts/package.sh in a tree of their own, checked as a user
# and an administrator meet them.
#   packages_test.sh build     SOURCE BUILD OUT   scripts/package.sh --deb into OUT
#   packages_test.sh contents  OUT                what each package holds, its control data
#   packages_test.sh lintian   OUT                no error, no warning (overrides carry reasons)
#   packages_test.sh installed OUT WORK           dpkg --root into WORK/root, the installed tool
#                                                 on the installed configuration and demo
#   packages_test.sh upgrade   OUT WORK           an edited registry.reg survives a reinstall
set -euo pipefail
mode=$1
shift

fail() { echo "packages test: $*" >&2; exit 1; }
expect_in() {  # expect_in TEXT NEEDLE WHAT
  grep -qF -- "$2" <<<"$1" || { printf '%s\n' "$1" >&2; fail "$3: no '$2' in the output above"; }
}

debs() {
  local out=$1
  shopt -s nullglob
  local files=("$out"/*.deb)
  [ ${#files[@]} -eq 3 ] || fail "expected 3 packages in $out, found ${#files[@]}"
  printf '%s\n' "${files[@]}"
}
deb_of() { ls "$1/$2"_*.deb 2>/dev/null | head -1; }

# A scratch root that dpkg can install into: its own database, no maintainer script run in a
# chroot (the root holds no shell; the only scripts, libkavrolink1's, do nothing).
new_root() {
  local root=$1
  rm -rf "$root"
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
  : >"$root/var/lib/dpkg/status"
  : >"$root/var/lib/dpkg/available"
}
dpkg_root() {
  local root=$1
  shift
  # --force-depends: the scratch root's database knows nothing of libc6 and libstdc++6, which
  # the host provides.
  # Its complaints about them go to the log, shown when dpkg fails.
  dpkg --root="$root" --log="$root/dpkg.log" --force-not-root --force-script-chrootless \
       --force-depends "$@" </dev/null 2>"$root/dpkg.err" ||
    { cat "$root/dpkg.err" >&2; fail "dpkg $* failed"; }
}

# Runs a command as if the scratch root's files were installed on this machine: in a mount
# namespace where the root's /usr and /etc lie over the host's, so the installed tool reads
# /etc/kavro and /usr/share/kavro by their own paths. Where no such namespace can be made,
# the installed files are read through the root (library path, and the configuration with
# its paths moved into the root).
run_installed() {
  local root=$1
  shift
  if [ "$KAVRO_OVERLAY" = yes ]; then
    env -u KAVRO_REGISTRY -u KAVRO_DEVICE_INFO -u KAVRO_OPENER -u KAVRO_DEBUG -u KAVRO_CHM_HELPER \
      unshare --user --map-root-user --mount -- sh -c '
        root=$1; shift
        mount -t overlay -o "lowerdir=$root/usr:/usr" overlay /usr &&
        mount -t overlay -o "lowerdir=$root/etc:/etc" overlay /etc &&
        exec "$@"' sh "$root" "$@"
  else
    local moved="$root/moved"
    mkdir -p "$moved"
    sed "s|=/usr/|=$root/usr/|" "$root/etc/kavro/devices.ini" >"$moved/devices.ini"
    local cmd=$1
    shift
    [ "${cmd#/}" != "$cmd" ] && cmd="$root$cmd"
    env -u KAVRO_OPENER -u KAVRO_DEBUG -u KAVRO_CHM_HELPER KAVRO_REGISTRY="$root/etc/kavro/registry.reg" \
        KAVRO_DEVICE_INFO="$moved/devices.ini" \
        LD_LIBRARY_PATH="$(dirname "$(find "$root/usr/lib" -name 'libkavrolink.so.1' | head -1)")" \
        "$cmd" "$@"
  fi
}
# Sets KAVRO_OVERLAY to yes when this machine lets the test make such a namespace
# (KAVRO_TEST_NO_OVERLAY=1 tries the other way).
detect_overlay() {
  local probe
  probe=$(mktemp -d)
  mkdir -p "$probe/usr"
  if [ -z "${KAVRO_TEST_NO_OVERLAY:-}" ] && unshare --user --map-root-user --mount -- \
       mount -t overlay -o "lowerdir=$probe/usr:/usr" overlay /usr 2>/dev/null; then
    KAVRO_OVERLAY=yes
  else
    KAVRO_OVERLAY=no
    echo "(no mount namespace here: the installed files are read through the root)" >&2
  fi
  rm -rf "$probe"
}

case "$mode" in
  build)
    source=$1 build=$2 out=$3
    rm -rf "$out"
    "$source/scripts/package.sh" --deb --build-dir "$build" --out "$out"
    debs "$out" >/dev/null
    ;;

  contents)
    out=$1
    version=$(dpkg-deb -f "$(deb_of "$out" libkavrolink1)" Version)
    [ -n "$version" ] || fail "libkavrolink1 has no version"
    lib=$(deb_of "$out" libkavrolink1) dev=$(deb_of "$out" libkavrolink-dev) tool=$(deb_of "$out" kavro)
    [ -n "$lib" ] && [ -n "$dev" ] && [ -n "$tool" ] || fail "a package is missing: $(ls "$out")"
    list() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./|/|'; }
    has() {  # has DEB REGEX WHAT
      list "$1" | grep -E "$2" >/dev/null || fail "$(basename "$1") holds no $3 ($2)"
    }
    has "$lib" '^/usr/lib/([^/]+/)?libkavrolink\.so\.1$' "SONAME link"
    has "$lib" '^/usr/lib/([^/]+/)?libkavrolink\.so\.1\.[0-9.]+$' "library"
    if list "$lib" | grep -E '/libkavrolink\.so$|\.h$' >/dev/null; then fail "libkavrolink1 holds development files"; fi
    # The help reader, which alone reads compiled help (with chmlib), comes with the library.
    has "$lib" '^/usr/libexec/kavro/kavro-chm$' "help reader"
    expect_in "$(dpkg-deb -f "$lib" Depends)" "libchm1" "libkavrolink1's dependencies"
    has "$dev" '^/usr/include/kavrolink\.h$' "header"
    has "$dev" '^/usr/lib/([^/]+/)?libkavrolink\.so$' "development link"
    has "$dev" '/pkgconfig/kavrolink\.pc$' "pkg-config file"
    has "$dev" '/cmake/kavrolink/kavrolinkConfig\.cmake$' "CMake package"
    has "$tool" '^/usr/bin/kavro$' "tool"
    has "$tool" '^/etc/kavro/registry\.reg$' "sample registry file"
    has "$tool" '^/etc/kavro/devices\.ini$' "sample device file"
    has "$tool" '^/usr/share/kavro/demo/help/zvqkav10\.kdb$' "demo database"
    has "$tool" '^/usr/share/man/man1/kavro\.1\.gz$' "kavro(1)"
    has "$tool" '^/usr/share/man/man5/kavro-databases\.5\.gz$' "kavro-databases(5)"
    has "$dev" '^/usr/share/man/man3/kavrolink\.3\.gz$' "kavrolink(3)"
    has "$tool" '^/usr/share/doc/kavro/authoring\.md$' "help author's guide"
    # The guide is where the tool's man pages say it is.
    for page in man1/kavro.1.gz man5/kavro-databases.5.gz; do
      dpkg-deb --fsys-tarfile "$tool" | tar -xOf - "./usr/share/man/$page" | gzip -dc |
        grep '/usr/share/doc/kavro/authoring\.md' >/dev/null ||
        fail "$page does not name /usr/share/doc/kavro/authoring.md"
    done
    # The pkg-config file names the install's folders plainly.
    pc=$(dpkg-deb --fsys-tarfile "$dev" | tar -xOf - --wildcards './usr/lib/*kavrolink.pc')
    grep -qx 'prefix=/usr' <<<"$pc" || fail "kavrolink.pc: the prefix is not /usr:"$'\n'"$pc"
    if grep -q 'pcfiledir\|\.\./' <<<"$pc"; then fail "kavrolink.pc is not plain:"$'\n'"$pc"; fi
    for deb in "$lib" "$dev" "$tool"; do
      package=$(dpkg-deb -f "$deb" Package)
      has "$deb" "^/usr/share/doc/$package/copyright\$" "copyright file"
      has "$deb" "^/usr/share/doc/$package/changelog\.Debian\.gz\$" "changelog"
      dpkg-deb --fsys-tarfile "$deb" | tar -xOf - "./usr/share/doc/$package/copyright" |
        sed -n 1p | grep '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' >/dev/null ||
        fail "$package: the copyright file is not in the machine-readable format"
    done
    # The SONAME, the shlibs file and the trigger of the library.
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    dpkg-deb -x "$lib" "$scratch/lib"
    soname=$(readelf -d "$(find "$scratch/lib" -name 'libkavrolink.so.1.*' | head -1)" |
             sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
    [ "$soname" = libkavrolink.so.1 ] || fail "SONAME is '$soname', not libkavrolink.so.1"
    dpkg-deb -e "$lib" "$scratch/lib-control"
    upstream=${version%-*}
    grep -qx "libkavrolink 1 libkavrolink1 (>= $upstream)" "$scratch/lib-control/shlibs" ||
      fail "shlibs: $(cat "$scratch/lib-control/shlibs")"
    grep -qx 'activate-noawait ldconfig' "$scratch/lib-control/triggers" || fail "no ldconfig trigger"
    # The symbols file names exactly the library's exports (-c4: any difference fails).
    [ -f "$scratch/lib-control/symbols" ] || fail "libkavrolink1 has no symbols file"
    dpkg-gensymbols -plibkavrolink1 -v"$upstream" -P"$scratch/lib" -c4 \
      -e"$(find "$scratch/lib" -name 'libkavrolink.so.1.*' | head -1)" \
      -I"$scratch/lib-control/symbols" -O"$scratch/symbols.now" >"$scratch/symbols.diff" 2>&1 ||
      { cat "$scratch/symbols.diff" >&2
        fail "the exports of libkavrolink.so.1 differ from packaging/debian/libkavrolink1/symbols"; }
    # Depends: computed from the binaries (libc6 and the C++ runtime), and the same version
    # of the library for the tool and the development files.
    for deb in "$lib" "$tool"; do
      depends=$(dpkg-deb -f "$deb" Depends)
      expect_in "$depends" "libc6 (>=" "Depends of $(basename "$deb")"
      expect_in "$depends" "libstdc++6 (>=" "Depends of $(basename "$deb")"
    done
    for deb in "$dev" "$tool"; do
      expect_in "$(dpkg-deb -f "$deb" Depends)" "libkavrolink1 (= $version)" \
                "Depends of $(basename "$deb")"
    done
    dpkg-deb -e "$tool" "$scratch/tool-control"
    [ "$(sort "$scratch/tool-control/conffiles")" = "$(printf '/etc/kavro/devices.ini\n/etc/kavro/registry.reg')" ] ||
      fail "kavro's conffiles: $(cat "$scratch/tool-control/conffiles")"
    echo "contents: the three packages hold what they should (version $version)"
    ;;

  lintian)
    out=$1
    mapfile -t files < <(debs "$out")
    # Overridden tags are fine (each override says why); any other error or warning fails.
    lintian --fail-on error,warning --tag-display-limit 0 "${files[@]}" 2>&1 |
      grep -v '^running with root privileges' || true
    lintian --fail-on error,warning "${files[@]}" >/dev/null 2>&1 ||
      fail "lintian reports errors or warnings (above)"
    echo "lintian: no error, no warning"
    ;;

  installed)
    out=$1 work=$2
    root="$work/root"
    new_root "$root"
    detect_overlay
    mapfile -t files < <(debs "$out")
    dpkg_root "$root" -i "${files[@]}" >/dev/null
    for p in libkavrolink1 libkavrolink-dev kavro; do
      status=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' "$p")
      [ "$status" = "install ok installed" ] || fail "$p: '$status' after dpkg -i"
    done
    # The installed tool, with nothing set: the registry file and the device file are the
    # installed samples, found at their default paths.
    version=$(run_installed "$root" /usr/bin/kavro --version)
    expect_in "$version" "kavro $(dpkg-deb -f "$(deb_of "$out" kavro)" Version | sed 's/-[^-]*$//')" \
              "kavro --version"
    devices=$(run_installed "$root" /usr/bin/kavro devices)
    for d in '#Tarnwick#M100' '#Tarnwick#M200' '#Tarnwick#X900'; do
      expect_in "$devices" "$d" "kavro devices"
    done
    # doctor may find something to change on this machine (no opener, no lp): exit 1 then.
    status=0
    doctor=$(run_installed "$root" /usr/bin/kavro doctor 2>&1) || status=$?
    [ "$status" -le 1 ] || { printf '%s\n' "$doctor" >&2; fail "kavro doctor exited $status"; }
    expect_in "$doctor" "registry.reg" "kavro doctor"
    expect_in "$doctor" "devices.ini" "kavro doctor"
    echo "kavro doctor: exit $status"
    # Every link of every demo device: the installed sample passes its own check (nothing is
    # broken, exit 0; links that need what this machine lacks are only not openable here).
    status=0
    report=$(run_installed "$root" /usr/bin/kavro --json check --all-devices) || status=$?
    [ "$status" -eq 0 ] || { printf '%s\n' "$report" >&2; fail "kavro check exited $status"; }
    checked=$(jq '[.devices[] | .links] | add' <<<"$report")
    [ "$checked" -gt 10 ] || fail "kavro check tested $checked links: $report"
    others=$(jq -c '[.devices[].broken[]]' <<<"$report")
    [ "$others" = "[]" ] || fail "kavro check: broken links of the installed demo: $others"
    [ -f "$root/usr/share/kavro/demo/reserved/zvqkav10.kdb" ] ||
      fail "the demo's TA link database reserved/zvqkav10.kdb is not installed"
    # A program link resolved into the installed demo, a document opened as a dry run, and
    # the TD link for real: the installed link library runs.
    explain=$(run_installed "$root" /usr/bin/kavro explain 110 --device '#Tarnwick#M100')
    demo=/usr/share/kavro/demo
    [ "$KAVRO_OVERLAY" = yes ] || demo="$root$demo"
    expect_in "$explain" "\$HelpDir\$ for \"#Tarnwick#M100\" -> \"$demo/help\"" \
              "kavro explain 110"
    expect_in "$explain" "calibrate.sh" "kavro explain 110"
    # The compiled help link, asked of the installed help reader (found beside the tool).
    guide=$(run_installed "$root" /usr/bin/kavro explain 150 --device '#Tarnwick#M100')
    expect_in "$guide" "guide.chm::/" "kavro explain 150"
    dry=$(run_installed "$root" /usr/bin/kavro open Readme --device '#Tarnwick#M100' --dry-run)
    expect_in "$dry" "readme.txt" "kavro open Readme --dry-run"
    entry=$(run_installed "$root" /usr/bin/kavro open 250 --device '#Tarnwick#M100')
    expect_in "$entry" "demo link library: link 250 for device #Tarnwick#M100" "kavro open 250"
    # Completions: written by the tool itself, one for each shell.
    for f in bash-completion/completions/kavro zsh/vendor-completions/_kavro \
             fish/vendor_completions.d/kavro.fish; do
      [ -s "$root/usr/share/$f" ] || fail "the package lacks the completion $f"
    done
    cmp -s <(run_installed "$root" /usr/bin/kavro completion bash) \
           "$root/usr/share/bash-completion/completions/kavro" ||
      fail "the packaged bash completion is not what the installed tool writes"
    echo "installed: kavro runs on the installed configuration and demo"
    ;;

  upgrade)
    out=$1 work=$2
    root="$work/root"
    new_root "$root"
    mapfile -t files < <(debs "$out")
    dpkg_root "$root" -i "${files[@]}" >/dev/null
    registry="$root/etc/kavro/registry.reg"
    devices="$root/etc/kavro/devices.ini"
    shipped_devices=$(cat "$devices")
    # The administrator turns reporting on and adds a note.
    sed -i 's/^"Debug"=dword:00000000$/"Debug"=dword:00000001/' "$registry"
    printf '; edited by the administrator\n' >>"$registry"
    edited=$(cat "$registry")
    grep -q '^"Debug"=dword:00000001$' "$registry" || fail "the edit did not take"
    # The same version again (an upgrade to itself); standard input is closed, so a
    # question about the conffile would fail the install.
    dpkg_root "$root" -i "${files[@]}" >/dev/null
    [ "$(cat "$registry")" = "$edited" ] || fail "the reinstall replaced the edited registry.reg"
    [ "$(cat "$devices")" = "$shipped_devices" ] || fail "the reinstall changed devices.ini"
    [ ! -e "$registry.dpkg-new" ] && [ ! -e "$registry.dpkg-dist" ] ||
      fail "the reinstall left a .dpkg-new or .dpkg-dist beside registry.reg"
    conffiles=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Conffiles}' kavro)
    expect_in "$conffiles" "/etc/kavro/registry.reg" "dpkg's conffiles of kavro"
    expect_in "$conffiles" "/etc/kavro/devices.ini" "dpkg's conffiles of kavro"
    # Removing the package keeps the configuration; purging it removes it.
    dpkg_root "$root" -r kavro >/dev/null
    [ "$(cat "$registry")" = "$edited" ] || fail "dpkg -r kavro did not keep registry.reg"
    [ ! -e "$root/usr/bin/kavro" ] || fail "dpkg -r kavro left the tool"
    dpkg_root "$root" --purge kavro >/dev/null
    [ ! -e "$registry" ] && [ ! -e "$devices" ] || fail "dpkg --purge kavro left /etc/kavro files"
    echo "upgrade: the edited registry.reg was kept, and removed only by a purge"
    ;;

  *)
    fail "unknown mode $mode"
    ;;
esac
