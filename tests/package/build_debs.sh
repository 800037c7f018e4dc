#!/usr/bin/env bash
# Debian's packages of this tree, made and checked as a distribution does:
# dpkg-buildpackage -us -uc -b in a copy of the tree (its files as they are,
# build folders left out), then lintian --pedantic on the three packages,
# failing on any error or warning, blhc on the build's log and
# hardening-check on every program and library they hold. Prints the
# packages' paths, one a line, last.
# DEB_BUILD_OPTIONS passes through (nocheck skips the build's test run).
#   build_debs.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source=$1 work=$2
packages=(libringpack1 libringpack-dev ringpack)

fail() {
    echo "build_debs: $*" >&2
    exit 1
}

rm -rf "$work" && mkdir -p "$work/ringpack" || fail "cannot make $work"
# The tree's own files, edited or new ones too, without what git ignores.
(cd "$source" && git ls-files -z --cached --others --exclude-standard) |
    (cd "$source" && tar --null --files-from - -cf -) | tar -xf - -C "$work/ringpack" ||
    fail "cannot copy $source"
(cd "$work/ringpack" && dpkg-buildpackage -us -uc -b) >"$work/build.log" 2>&1 ||
    { tail -n 80 "$work/build.log"; fail "dpkg-buildpackage failed (whole log: $work/build.log)"; }

version=$(cd "$work/ringpack" && dpkg-parsechangelog -S Version)
arch=$(dpkg --print-architecture)
debs=()
for package in "${packages[@]}"; do
    deb=$work/${package}_${version}_${arch}.deb
    [ -s "$deb" ] || fail "no $deb"
    debs+=("$deb")
done

lintian --pedantic --display-info --tag-display-limit 0 --fail-on error,warning "${debs[@]}" ||
    fail "lintian found errors or warnings"

# Every compiler and linker line of the build carried dpkg-buildflags'
# hardening flags (blhc reads the log), and every ELF file the packages hold
# shows them. Two of hardening-check's checks cannot pass here and are
# skipped: control-flow protection needs startup files built for it, which
# Debian 12's glibc lacks (a C hello world built with -fcf-protection shows
# the same); and its fortify check asks for one copy of a size the compiler
# knows, where the library and ringpack copy into buffers whose size only
# the run knows (liblzma and liblz4 show the same). blhc checks the flag.
blhc --color "$work/build.log" || fail "blhc: build lines without the hardening flags"
unpacked=$work/unpacked
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$unpacked"; done
mapfile -t binaries < <(find "$unpacked" -type f -exec sh -c 'head -c 4 "$1" | grep -q ELF' _ {} \; -print | sort)
[ "${#binaries[@]}" -eq 4 ] || fail "expected three programs and the library, found: ${binaries[*]}"
hardening-check --nocfprotection --nofortify "${binaries[@]}" || fail "hardening-check failed"
printf '%s\n' "${debs[@]}"
