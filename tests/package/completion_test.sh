#!/usr/bin/env bash
# ringtool's bash completion, sourced into a plain bash and called as bash
# calls it, in a scratch folder of files: each case gives the words typed
# (the last one being completed) and the words offered.
#   completion_test.sh COMPLETION RINGTOOL WORK_DIR
set -uo pipefail
completion=$1 ringtool=$2 work=$3

rm -rf "$work" && mkdir -p "$work/maps" && cd "$work" || exit 1
touch -- town.bin "town two.bin" -dash.bin
# A stand-in ringtool with other commands and options: what is offered comes
# from the help of the program being completed.
cat >other-tool <<'EOF'
#!/bin/sh
if [ "$1" = squash ]; then
  printf 'Usage: other-tool squash [OPTIONS] FILE\nOptions:\n  -z, --zeta N      how hard\n      --into DIR    where\n'
else
  printf 'Usage: other-tool COMMAND\nCommands:\n  squash   squash files\n  stretch  stretch them\nOptions:\n  -h, --help  this help\n'
fi
EOF
chmod +x other-tool

# shellcheck source=/dev/null
source "$completion" || exit 1

failures=0
# expect "OFFERED" WORD...: the words offered, sorted, joined by '|'.
expect() {
    local expected=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*" COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _ringtool
    local offered
    offered=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd'|')
    if [ "$offered" != "$expected" ]; then
        echo "FAIL: '$*' offered '$offered', expected '$expected'"
        failures=$((failures + 1))
    fi
}

expect "pack" "$ringtool" pa
expect "info|insert" "$ringtool" in
expect "--version" "$ringtool" --vers
expect "--smallest" "$ringtool" pack --sm
expect "" "$ringtool" info --sm                  # an option of another command
expect "--extract" "$ringtool" scan -q --ext
expect "maps" "$ringtool" scan --extract ""       # folders only
expect "" "$ringtool" pack --max-size ""          # a number: nothing to offer
expect "town two.bin|town.bin" "$ringtool" pack t
expect "town two.bin|town.bin" "$ringtool" pack -o t
expect "town two.bin|town.bin" "$ringtool" pack --output = t
expect "town two.bin|town.bin" "$ringtool" unpack -v --at 5 -o out t
expect "rebuild" "$ringtool" reb
expect "town two.bin|town.bin" "$ringtool" rebuild --patch t     # a file name
expect "--data-anywhere" "$ringtool" rebuild --data
expect "town two.bin|town.bin" "$ringtool" rebuild --data-anywhere t   # a flag: then a file name
expect "apply" "$ringtool" app
expect "diff" "$ringtool" di
expect "--info" "$ringtool" apply --inf
expect "--exact" "$ringtool" diff -v --ex
expect "" "$ringtool" diff --format ""            # a word: nothing to offer
expect "town two.bin|town.bin" "$ringtool" diff town.bin -o t    # the patch: a file name
expect "town two.bin|town.bin" "$ringtool" apply --exact t
expect "--map" "$ringtool" scan --ma
expect "--pointers" "$ringtool" scan --map lorom --po
expect "" "$ringtool" unpack --map ""             # a map's name: nothing to offer
expect "town two.bin|town.bin" "$ringtool" insert --map lorom --at '$80:8400' t

expect "-dash.bin" "$ringtool" pack -- -          # after --, file names only
expect "" "$ringtool" pack -- --sm
expect "squash|stretch" ./other-tool s
expect "--into|--zeta|-z" ./other-tool squash -
expect "maps" ./other-tool squash --into m
expect "town two.bin|town.bin" ./missing-tool pack t

if [ "$failures" -ne 0 ]; then
    echo "$failures cases failed"
    exit 1
fi
echo "all cases passed"
