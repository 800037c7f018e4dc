#!/usr/bin/env bash
# Debian's packages as a user meets them once apt has installed them: the
# programs on the PATH, `man ringtool`, the bash completion as
# bash-completion loads it, and a C program built through pkg-config and
# through CMake's find_package, each run without LD_LIBRARY_PATH (the
# library registered by the ldconfig trigger). Prints what failed.
#   check_installed.sh VERSION SOURCE_DIR
set -uo pipefail
version=$1 source=$2

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

for program in ringtool ringpack ringunpack; do
    [ "$(command -v "$program")" = "/usr/bin/$program" ] || fail "$program on the PATH is '$(command -v "$program")'"
done
[ "$(ringtool --version)" = "ringtool $version" ] || fail "ringtool --version: $(ringtool --version 2>&1)"
cp "$source/samples/town.bin" town.bin || exit 1
ringtool pack -q town.bin && ringtool unpack -q -c town.bin.rpk | cmp -s - town.bin || fail "ringtool's round trip"
ringpack town.bin && cmp -s town.bin.rpk town_c.bin || fail "ringpack and ringtool pack wrote different streams"
ringunpack town_c.bin >/dev/null && cmp -s town.bin town_c_d.smc || fail "ringunpack did not give the data back"

[ "$(man -w ringtool)" = /usr/share/man/man1/ringtool.1.gz ] || fail "man -w ringtool: $(man -w ringtool 2>&1)"
MANPAGER=cat MANWIDTH=80 man ringtool 2>&1 | grep -q "ringpack $version" || fail "man ringtool does not show ringpack $version"

# As an interactive shell gets it: bash-completion's loader finds the file.
completion=$(bash --norc --noprofile -c '. /usr/share/bash-completion/bash_completion &&
    __load_completion ringtool && complete -p ringtool' 2>&1)
[[ "$completion" == "complete "*" ringtool" ]] || fail "bash-completion does not load ringtool's completion: $completion"

pkg-config --libs ringpack | grep -qx -- '-lringpack *' || fail "pkg-config --libs ringpack: $(pkg-config --libs ringpack 2>&1)"
# shellcheck disable=SC2046  # the flags are words
cc "$source/tests/package/consumer.c" $(pkg-config --cflags --libs ringpack) -o by-pkg-config && ./by-pkg-config >/dev/null ||
    fail "a C program built with pkg-config's flags"
{ cmake -S "$source/tests/package" -B by-cmake && cmake --build by-cmake && by-cmake/consumer; } >cmake.log 2>&1 ||
    fail "a C program built with find_package(ringpack):
$(tail -n 20 cmake.log)"
# /lib is /usr/lib on a merged system.
ldd by-pkg-config | grep -Eq "libringpack\.so\.${version%%.*} => (/usr)?/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/" ||
    fail "the C program does not load the packaged library: $(ldd by-pkg-config)"

if [ "$failures" -ne 0 ]; then
    echo "$failures checks failed"
    exit 1
fi
echo "the programs, man ringtool, the completion, pkg-config and find_package: all as a user finds them"
