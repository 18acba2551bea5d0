#!/usr/bin/env bash
# make_seeds.sh OUTDIR — small real volumes and partition tables the fuzz targets start from.
# Made by mkfs.fat, mtools and sfdisk, so the fuzzers begin with the shapes real tools write.
set -euo pipefail
out=${1:?usage: make_seeds.sh OUTDIR}
PATH=$PATH:/usr/sbin:/sbin
export MTOOLS_SKIP_CHECK=1 SOURCE_DATE_EPOCH=1262304000 HOME=$out
rm -rf "$out"
mkdir -p "$out/volumes" "$out/tables"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'short file\n' >"$work/a.txt"
head -c 3000 /dev/zero | tr '\0' 'x' >"$work/b.bin"

# A tiny FAT12 volume with live, deleted and long-named files and folders.
v=$out/volumes/fat12.img
mkfs.fat -C --invariant -i 1 -F 12 "$v" 64 >/dev/null
mmd -i "$v" ::/DIR ::/OLD "::/Long folder name"
mcopy -i "$v" "$work/a.txt" ::/A.TXT
mcopy -i "$v" "$work/b.bin" "::/DIR/A long file name.bin"
mcopy -i "$v" "$work/a.txt" ::/OLD/GONE.TXT
mcopy -i "$v" "$work/b.bin" "::/Long folder name/KEEP.BIN"
mdel -i "$v" ::/A.TXT
mdeltree -i "$v" ::/OLD
# The start of a FAT16 and of a FAT32 volume: boot sector, reserved sectors, the FATs' start.
mkfs.fat -C --invariant -i 2 -F 16 -s 1 "$work/fat16.img" 4200 >/dev/null
head -c 65536 "$work/fat16.img" >"$out/volumes/fat16-start.img"
mkfs.fat -C --invariant -i 3 -F 32 -s 1 "$work/fat32.img" 34000 >/dev/null
head -c 65536 "$work/fat32.img" >"$out/volumes/fat32-start.img"

# A master boot record with a primary FAT partition and an extended chain of two logical ones.
t=$out/tables/mbr-extended.img
truncate -s 256K "$t"
printf '%s\n' 'label: dos' 'start=8, size=64, type=1' 'start=80, size=400, type=5' \
  'start=88, size=64, type=6' 'start=168, size=64, type=e' | sfdisk -q "$t" >/dev/null
cp "$t" "$out/volumes/disk-with-partitions.img"
