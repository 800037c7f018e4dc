#!/usr/bin/env bash
# Makes samples/image.bin, the sample image of the README's "Editing data
# inside an image": boot code, streams and tables as a cartridge holds them.
#   samples/make_image.sh RINGTOOL
# The bytes between the streams come from a fixed generator, so that the
# image is the same on every machine.
set -euo pipefail
ringtool=$1
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Bytes that look like code: a linear congruential generator, a byte each.
noise() { LC_ALL=C awk -v n="$1" -v seed="$2" 'BEGIN { x = seed; for (i = 0; i < n; i++) { x = (x * 1103515245 + 12345) % 2147483648; printf "%c", int(x / 65536) % 256 } }'; }
# A table of 16-bit little-endian words counting up.
table() { LC_ALL=C awk -v n="$1" 'BEGIN { for (i = 0; i < n; i++) printf "%c%c", (i * 40) % 256, int(i * 40 / 256) % 256 }'; }
# 4-bit tiles: a few motifs of an 8x8 grid, shifted.
tiles() { LC_ALL=C awk -v n="$1" 'BEGIN { for (i = 0; i < n; i++) { t = int(i / 32) % 5; y = int(i / 4) % 8; x = i % 4;
                                   printf "%c", ((x + y + t) % 3 == 0 ? 17 * (t + 1) : (y == t ? 34 : 0)) } }'; }
# A level map of walls, floor and water, 40 columns a row.
level_map() { LC_ALL=C awk -v rows="$1" 'BEGIN { x = 7; for (r = 0; r < rows; r++) { for (c = 0; c < 40; c++) {
                x = (x * 1103515245 + 12345) % 2147483648; printf "%s", substr("#..~", int(x / 65536) % 4 + 1, 1) }
                printf "\n" } }'; }

cp town.bin "$work/town.bin"
level_map 24 > "$work/level.map"
tiles 2048 > "$work/tiles.bin"
"$ringtool" pack -q "$work/town.bin"
"$ringtool" pack -q --smallest "$work/level.map"
"$ringtool" pack -q "$work/tiles.bin"
{
  noise 1024 1
  cat "$work/town.bin.rpk"
  table 150
  cat "$work/level.map.rpk"
  noise 1999 2
  cat "$work/tiles.bin.rpk"
  printf '\377%.0s' $(seq 512)
} > image.bin
