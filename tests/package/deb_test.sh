#!/usr/bin/env bash
# The Debian package as `cpack -G DEB` makes it, unpacked into a scratch
# root (dpkg -x, no installing): its control data, that it holds exactly
# what it should, the installed programs at work, the manual pages of the
# project's version, the license from LICENSE, and a C program built with
# the installed pkg-config file.
#   deb_test.sh CPACK BUILD_DIR SOURCE_DIR WORK_DIR VERSION C_COMPILER
set -uo pipefail
cpack=$1 build=$2 source=$3 work=$4 version=$5 cc=$6

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
stop() {
    echo "FAIL: $*"
    exit 1
}

{ rm -rf "$work" && mkdir -p "$work"; } || stop "cannot make $work"
"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; stop "cpack -G DEB"; }
deb=$work/out/ringpack_${version}_$(dpkg --print-architecture).deb
[ -s "$deb" ] || stop "no $deb; cpack made: $(ls "$work/out")"
root=$work/root
dpkg-deb -x "$deb" "$root" || stop "dpkg-deb -x $deb"
echo "$(basename "$deb"): $(stat -c %s "$deb") bytes"

# --- control data
[ "$(dpkg-deb -f "$deb" Package)" = ringpack ] || fail "Package is not ringpack"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version is not $version"
dpkg-deb -f "$deb" Depends | grep -q 'libstdc++6' || fail "Depends does not name the C++ runtime the library needs"
dpkg-deb -I "$deb" postinst | grep -qx '[[:space:]]*ldconfig' || fail "postinst does not run ldconfig"
dpkg-deb -I "$deb" shlibs | grep -q "^libringpack ${version%%.*} ringpack" || fail "no shlibs entry for libringpack"
if dpkg-deb -c "$deb" | awk '$2 != "root/root"' | grep .; then fail "files not owned by root"; fi

# --- exactly these files (links and folders aside)
major=${version%%.*}
expected=$(LC_ALL=C sort <<EOF
usr/bin/ringpack
usr/bin/ringtool
usr/bin/ringunpack
usr/include/ringpack.h
usr/lib/cmake/ringpack/ringpackConfig.cmake
usr/lib/cmake/ringpack/ringpackConfigVersion.cmake
usr/lib/cmake/ringpack/ringpackTargets.cmake
usr/lib/libringpack.so.$version
usr/lib/pkgconfig/ringpack.pc
usr/share/bash-completion/completions/ringtool
usr/share/doc/ringpack/copyright
usr/share/man/man1/ringpack.1.gz
usr/share/man/man1/ringtool.1.gz
usr/share/man/man1/ringunpack.1.gz
EOF
)
# The targets file of the build type is named after it.
held=$(cd "$root" && find . -type f | sed 's|^\./||; /ringpackTargets-.*\.cmake$/d' | LC_ALL=C sort)
[ "$held" = "$expected" ] || fail "files held differ from those expected:
$(diff <(echo "$expected") <(echo "$held"))"
[ "$(readlink "$root/usr/lib/libringpack.so.$major")" = "libringpack.so.$version" ] || fail "libringpack.so.$major link"
[ "$(readlink "$root/usr/lib/libringpack.so")" = "libringpack.so.$major" ] || fail "libringpack.so link"
readelf -d "$root/usr/lib/libringpack.so.$version" | grep -q "SONAME.*\[libringpack.so.$major\]" || fail "SONAME"
cmp -s "$root/usr/include/ringpack.h" "$source/include/ringpack.h" || fail "the header differs from include/ringpack.h"

# --- the programs: statically linked, and at work
bin=$root/usr/bin
for program in ringpack ringunpack ringtool; do
    if readelf -d "$bin/$program" 2>/dev/null | grep -q NEEDED; then fail "$program needs shared libraries"; fi
done
[ "$("$bin/ringtool" --version)" = "ringtool $version" ] || fail "ringtool --version"
cd "$work" || stop "cd $work"
cp "$source/samples/town.bin" town.bin || stop "copying the sample"
"$bin/ringtool" pack -o town.rpk town.bin || fail "ringtool pack"
"$bin/ringtool" unpack -c town.rpk >town.back || fail "ringtool unpack"
cmp -s town.bin town.back || fail "ringtool's round trip changed the data"
"$bin/ringpack" town.bin >/dev/null || fail "ringpack"
cmp -s town.rpk town_c.bin || fail "ringpack and ringtool pack wrote different streams"
"$bin/ringunpack" town_c.bin >/dev/null || fail "ringunpack"
cmp -s town.bin town_c_d.smc || fail "ringunpack did not give the data back"

# --- manual pages: compressed, of the project's version
for page in ringpack ringunpack ringtool; do
    file=$root/usr/share/man/man1/$page.1.gz
    gzip -t "$file" 2>/dev/null || { fail "$page.1.gz is not gzip"; continue; }
    gzip -dc "$file" | head -n 1 | grep -q "\"ringpack $version\"" || fail "$page.1.gz: .TH does not carry $version"
    if gzip -dc "$file" | grep -q '@[A-Z_]*@'; then fail "$page.1.gz has an unfilled @VARIABLE@"; fi
done

# --- the license: LICENSE's text, in the copyright file's form
copyright=$root/usr/share/doc/ringpack/copyright
head -n 1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
    fail "the copyright file is not in the machine-readable format"
grep -qF "Copyright: $(sed -n 's/^Copyright ([cC]) //p' "$source/LICENSE")" "$copyright" || fail "copyright holders"
license_text=$(sed -n '/^Copyright (/,$p' "$source/LICENSE" | sed '1d' | sed '/./,$!d')
# The text follows the second "License: Expat" (the first is in the Files paragraph).
stated_text=$(awk 'text; /^License: Expat$/ && ++seen == 2 { text = 1 }' "$copyright" | sed 's/^ \.$//; s/^ //')
# An empty line would end the paragraph: the format writes " ." for one.
if awk 'text && !/^ / { bad = 1 } /^License: Expat$/ && ++seen == 2 { text = 1 } END { exit !bad }' "$copyright"; then
    fail "the copyright file's license text has a line that does not start with a space"
fi
[ "$license_text" = "$stated_text" ] || fail "the copyright file's license text differs from LICENSE:
$(diff <(echo "$license_text") <(echo "$stated_text"))"

# --- the completion is bash, and completes ringtool
bash -c "source '$root/usr/share/bash-completion/completions/ringtool' && complete -p ringtool" >/dev/null ||
    fail "the bash completion does not load"

# --- a C program, built with the installed pkg-config file and run
pc_dir=$root/usr/lib/pkgconfig
[ "$(PKG_CONFIG_PATH=$pc_dir pkg-config --modversion ringpack)" = "$version" ] || fail "pkg-config --modversion"
grep -qx 'prefix=/usr' "$pc_dir/ringpack.pc" || fail "ringpack.pc does not state prefix=/usr"
# Its prefix is /usr; the scratch root stands in for it here.
flags=$(PKG_CONFIG_PATH=$pc_dir pkg-config --define-variable=prefix="$root/usr" --cflags --libs ringpack) ||
    fail "pkg-config --cflags --libs"
# shellcheck disable=SC2086  # the flags are words
"$cc" "$source/tests/package/consumer.c" $flags -o consumer || fail "building a C program with $flags"
LD_LIBRARY_PATH=$root/usr/lib ./consumer >/dev/null || fail "the C program linked with the packaged library"

if [ "$failures" -ne 0 ]; then
    echo "$failures checks failed"
    exit 1
fi
echo "all checks passed"
