#!/usr/bin/env bash
# make_seeds.sh OUTDIR — small real volumes and partition tables the fuzz targets start from.
# Made by mkfs.fat, mtools and sfdisk, so the fuzzers begin with the shapes real tools write.
set -euo pipefail
out=${1:?usage: make_seeds.sh OUTDIR}
PATH=$PATH:/usr/sbin:/sbin
export MTOOLS_SKIP_CHECK=1 SOURCE_DATE_EPOCH=1262304000 HOME=$out
rm -rf "$out"
mkdir -p "$out/volumes" "$out/tables" "$out/sparse" "$out/rtf" "$out/lost" "$out/search" "$out/ewf" "$out/content" \
  "$out/gpt"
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

# A GUID partition table listing a FAT12 volume and an empty partition, its backup header in the
# last sector.
t=$out/tables/gpt.img
truncate -s 256K "$t"
printf '%s\n' 'label: gpt' 'first-lba: 34' 'start=40, size=128' 'start=168, size=64' |
  sfdisk -q "$t" >/dev/null
mkfs.fat --invariant -i 6 -F 12 --offset 40 "$t" 64 >/dev/null 2>&1

# GUID partition tables for fuzz_gpt: the one above, and one whose volume lies in its third
# entry of 256-byte entries, behind a primary header that is broken so the backup is read.
cp "$out/tables/gpt.img" "$out/gpt/gpt.img"
t=$out/gpt/backup.img
truncate -s 256K "$t"
printf '%s\n' 'label: gpt' 'first-lba: 34' 'start=40, size=8' 'start=48, size=8' 'start=64, size=128' |
  sfdisk -q "$t" >/dev/null
mkfs.fat --invariant -i 9 -F 12 --offset 64 "$t" 64 >/dev/null 2>&1
printf 'X' | dd of="$t" bs=1 seek=512 conv=notrunc status=none

# EnCase sets for fuzz_ewf, made by ewfacquire: the FAT12 volume uncompressed and compressed, in
# the EnCase 6, EnCase 1 and SMART formats, and the partitioned disk. A set of several segments
# lies end to end in one file.
acquire() {
  local name=$1 image=$2
  shift 2
  ewfacquire -q -u "$@" -t "$work/$name" "$image" >/dev/null 2>&1
  cat "$work/$name".[Ees]0* >"$out/ewf/$name"
}
acquire encase6-none "$out/volumes/fat12.img" -f encase6 -c none
acquire encase6-best "$out/volumes/fat12.img" -f encase6 -c best
acquire encase1 "$out/volumes/fat12.img" -f encase1 -c fast
acquire smart "$out/volumes/fat12.img" -f smart -c fast
acquire partitioned "$out/tables/mbr-extended.img" -f encase5 -c fast

# Whole FAT16 and FAT32 volumes of realistic size, as the descriptions fuzz_sparse_save reads: the
# image's size in sectors, a FAT choice byte, three unused bytes, then each run of sectors that
# are not all zeros as (first sector, length, bytes), the run's trailing zeros left out.
describe() {
  perl -e '
    my ($in, $out) = @ARGV;
    open(my $f, "<:raw", $in) or die "$in: $!";
    open(my $o, ">:raw", $out) or die "$out: $!";
    my $sectors = int(((-s $in) + 511) / 512);
    print $o pack("VCx3", $sectors, 0);
    my ($start, $run) = (0, "");
    my $flush = sub {
      return unless length $run;
      $run =~ s/\0+\z//;
      $run = "\0" unless length $run;
      print $o pack("Vv", $start, length $run), $run;
      $run = "";
    };
    for my $n (0 .. $sectors - 1) {
      my $s = "";
      read($f, $s, 512);
      $s .= "\0" x (512 - length $s);
      if ($s =~ /[^\0]/) {
        # A piece holds at most 65,535 bytes: 127 whole sectors.
        $flush->() if length $run && length($run) >= 127 * 512;
        $start = $n unless length $run;
        $run .= $s;
      } else {
        $flush->();
      }
    }
    $flush->();
  ' "$1" "$2"
}
fill() {
  local v=$1
  mmd -i "$v" ::/DOCS ::/DOCS/2019 ::/GONE "::/Photos from the trip" ::/GONE/INNER
  mcopy -i "$v" "$work/a.txt" ::/README.TXT
  mcopy -i "$v" "$work/b.bin" "::/DOCS/Quarterly report.bin"
  mcopy -i "$v" "$work/a.txt" ::/DOCS/2019/NOTES.TXT
  mcopy -i "$v" "$work/b.bin" "::/Photos from the trip/Beach at sunset.jpg"
  mcopy -i "$v" "$work/a.txt" ::/GONE/OLD.TXT
  mcopy -i "$v" "$work/b.bin" "::/GONE/INNER/A long deleted name.bin"
  mcopy -i "$v" "$work/a.txt" ::/TEMP.TXT
  mdel -i "$v" ::/TEMP.TXT "::/DOCS/Quarterly report.bin"
  mdeltree -i "$v" ::/GONE
}
mkfs.fat -C --invariant -i 4 -F 16 -s 4 "$work/fat16-full.img" 16384 >/dev/null
fill "$work/fat16-full.img"
describe "$work/fat16-full.img" "$out/sparse/fat16.desc"
mkfs.fat -C --invariant -i 5 -F 32 -s 1 "$work/fat32-full.img" 34000 >/dev/null
fill "$work/fat32-full.img"
describe "$work/fat32-full.img" "$out/sparse/fat32.desc"

# Quick-formatted FAT12 and FAT16 volumes: folders in the data area that the new root no longer
# lists, one file written after the format.
lost() {
  local v=$1 bits=$2 kib=$3
  mkfs.fat -C --invariant -i 7 -F "$bits" -s 1 "$v" "$kib" >/dev/null
  mmd -i "$v" ::/DOCS ::/DOCS/INNER "::/Old photos"
  mcopy -i "$v" "$work/a.txt" ::/DOCS/A.TXT
  mcopy -i "$v" "$work/b.bin" "::/DOCS/INNER/A long file name.bin"
  mcopy -i "$v" "$work/a.txt" "::/Old photos/PIC.JPG"
  mkfs.fat --invariant -i 8 -F "$bits" -s 1 "$v" >/dev/null
  mcopy -i "$v" "$work/a.txt" ::/NEW.TXT
}
lost "$out/lost/fat12-quickformat.img" 12 64
lost "$work/fat16-quickformat.img" 16 2100
# Only the part up to the old folders: the rest of the volume is zeros.
head -c 262144 "$work/fat16-quickformat.img" >"$out/lost/fat16-quickformat.img"
# The name search's inputs: the pattern's length, the pattern, then the volume.
for v in "$out/volumes/fat12.img" "$out/lost/fat12-quickformat.img"; do
  { printf '\005*.TXT'; cat "$v"; } >"$out/search/$(basename "$v")"
  { printf '\001*'; cat "$v"; } >"$out/search/all-$(basename "$v")"
done

# RTF documents as WordPad and LibreOffice write them, and one with every construct the reader
# knows: tables, skipped groups, \bin data, \'hh and \u characters.
sed 's/$/\r/' >"$out/rtf/wordpad.rtf" <<'EOF'
{\rtf1\ansi\ansicpg1252\deff0\nouicompat\deflang1033{\fonttbl{\f0\fnil\fcharset0 Calibri;}}
{\colortbl ;\red255\green0\blue0;\red0\green176\blue80;}
{\*\generator Riched20 10.0.19041}\viewkind4\uc1 
\pard\sa200\sl276\slmult1\f0\fs22\lang9 Plain, \b bold\b0 , \i italic\i0 , \ul underlined\ulnone .\par
\cf1 Red\cf0 , \cf2\fs28 green\cf0\fs22  and caf\'e9 \u8364? \u-10179?\u-8704?\par
}
EOF
cat >"$out/rtf/libreoffice.rtf" <<'EOF'
{\rtf1\ansi\deff3\adeflang1025
{\fonttbl{\f0\froman\fprq2\fcharset0 Times New Roman;}{\f1\froman\fprq2\fcharset2 Symbol;}}
{\colortbl;\red0\green0\blue0;\red0\green0\blue255;}
{\stylesheet{\s0\snext0\hich\af6\dbch\af7\loch\f3\fs24\lang1033 Normal;}}
{\info{\creatim\yr2024\mo5\dy1\hr10\min3}{\revtim\yr2024\mo5\dy1}{\printim\yr0\mo0\dy0\hr0\min0}}
{\*\generator LibreOffice/7.4.7.2$Linux_X86_64 LibreOffice_project/40$Build-2}
\deftab709\hyphauto1
\pgndec\pard\plain \s0\hich\af6\dbch\af7\langfe2052\dbch\af8\afs24\alang1081\loch\f3\fs24\lang1033{\rtlch \ltrch\loch
A paragraph with }{\b\rtlch \ltrch\loch bold}{\rtlch \ltrch\loch  and {\cf2 blue} text.}
\par \pard\plain \s0{\header\pard\plain Page header\par}{\rtlch \ltrch\loch Second\tab line\line end\~here.}
\par }
EOF
{
  cat <<'EOF'
{\rtf1\ansi\ansicpg437{\fonttbl{\f0 Courier;}}{\colortbl;\red10\green20\blue30;}
\plain\fs20\cf1 \'82\'b0 {\uc2\u233 xy}{\*\unknown {nested} text}
{\pict\pngblip\picw10\pich10 89504e470d0a1a0a}
EOF
  printf '%s' '{\pict\bin6 '
  printf '\000{}\\\377\001'
  cat <<'EOF'
}\{\}\\\-\_{\field{\*\fldinst HYPERLINK "x"}{\fldrslt link}}
{\header h}{\footer f}{\object\objemb{\*\objdata 01}}\line\tab end\par}
EOF
} >"$out/rtf/constructs.rtf"

# Small pictures for fuzz_content_checks: JPEG baseline, progressive and with restart markers, PNG,
# a GIF of two frames, BMP with and without a palette, TIFF in both byte orders; and the RTF seeds,
# which the text checks read.
c=$out/content
convert -size 48x32 -seed 3 plasma:fractal -quality 80 "$c/baseline.jpg"
convert "$c/baseline.jpg" -interlace Plane "$c/progressive.jpg"
jpegtran -restart 1 -outfile "$c/restart.jpg" "$c/baseline.jpg"
jpegtran -restart 1 -progressive -outfile "$c/restart-progressive.jpg" "$c/baseline.jpg"
convert -size 48x32 -seed 3 plasma:fractal "$c/picture.png"
convert -size 48x32 -seed 3 plasma:fractal -delay 10 \( -size 48x32 gradient: \) "$c/animation.gif"
convert -size 49x32 -seed 3 plasma:fractal -type truecolor "$c/truecolor.bmp"
convert -size 49x32 -seed 3 plasma:fractal -colors 16 -type palette "$c/palette.bmp"
convert -size 48x32 -seed 3 plasma:fractal -compress lzw -define tiff:rows-per-strip=4 "$c/strips.tif"
convert -size 48x32 -seed 3 plasma:fractal -endian MSB "$c/motorola.tif"
cp "$out/rtf/"*.rtf "$c/"
