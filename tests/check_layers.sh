#!/usr/bin/env bash
# check_layers.sh SCRIPT
#
# Runs scripts/check-layers over small trees, each with one fault or none, and checks that it
# names exactly the fault planted, at its file and line. The trees lean only on relations no
# reshaping will change (io at the bottom, the FAT engine under disk, the command line and the
# desktop program at the top), so the table may be edited without touching these cases.
set -euo pipefail
script=$1
scratch=$(mktemp -d)
trap 'rm -rf -- "$scratch"' EXIT
failed=0

# put TREE FILE LINE...: writes FILE of TREE with one line per argument.
put() {
  local tree=$1 file=$2
  shift 2
  mkdir -p "$(dirname "$tree/src/$file")"
  printf '%s\n' "$@" >"$tree/src/$file"
}

# A tree that keeps every rule: each case copies it and plants one fault.
base=$scratch/base
put "$base" io/bytes.h '#pragma once' 'inline int Byte() { return 0; }'
put "$base" disk/filesystem.h '#pragma once' '#include "io/bytes.h"' 'class TCustomDrive {};'
put "$base" disk/fat/fatdrive.h '#pragma once' '#include "disk/filesystem.h"' \
  'class TFATdrive : public TCustomDrive {};'
put "$base" cli/main.cpp '#include "disk/filesystem.h"' \
  '// A comment may name TFATdrive, and so may a text:' \
  'const char* Text = "TFATdrive";' 'int main() { return 0; }'
put "$base" ui/fatdlg.h '#pragma once' '#include <QDialog>' \
  'class TFATSelectDialog : public QDialog {};'
put "$base" ui/form.cpp '#include "ui/fatdlg.h"' '#include "disk/filesystem.h"' \
  'TFATSelectDialog* Choice = nullptr;'
{
  printf '#include "io/bytes.h"\n'
  for ((i = 2; i <= 700; i++)); do printf 'int Line%d = %d;\n' "$i" "$i"; done
} >"$base/src/disk/long.cpp"

# check NAME EXPECTED [SETUP...]: copies the clean tree, runs SETUP in it, and compares what the
# script prints about it (its failures, without the notes and the count) with EXPECTED.
check() {
  local name=$1 expected=$2
  shift 2
  local tree=$scratch/$name
  cp -r "$base" "$tree"
  (cd "$tree" && eval "$*")
  local out status=0
  out=$(bash "$script" "$tree") || status=$?
  local got
  got=$(printf '%s\n' "$out" | grep -v -e '^note: ' -e ' against the layers ' -e '^the table is at the top' || true)
  local want_status=1
  [[ -z $expected ]] && want_status=0
  if [[ $got != "$expected" || $status != "$want_status" ]]; then
    printf 'check_layers: %s\n  expected (exit %s):\n%s\n  got (exit %s):\n%s\n' \
      "$name" "$want_status" "$expected" "$status" "$got" >&2
    failed=1
  fi
}

check clean ''
check io_reaches_up 'src/io/bytes.h:2: layer order: io may not include disk (disk/filesystem.h)' \
  "sed -i '1a #include \"disk/filesystem.h\"' src/io/bytes.h"
check disk_names_fat 'src/disk/filesystem.h:3: layer order: disk may not include disk/fat (disk/fat/fatdrive.h)' \
  "sed -i '2a #include \"disk/fat/fatdrive.h\"' src/disk/filesystem.h"
check cli_includes_fat 'src/cli/main.cpp:1: front end cli includes the FAT engine (disk/fat/fatdrive.h)' \
  "sed -i '1s|disk/filesystem.h|disk/fat/fatdrive.h|' src/cli/main.cpp"
check cli_names_fat_class 'src/cli/main.cpp:5: front end cli names the FAT class TFATdrive' \
  "echo 'TFATdrive* Drive = nullptr; /* TFATFile in a comment */' >>src/cli/main.cpp"
check ui_names_fat_class 'src/ui/form.cpp:4: front end ui names the FAT class TFATStream' \
  "echo 'class TFATStream;' >>src/ui/form.cpp"
check qt_in_engine 'src/disk/filesystem.h:3: Qt include below the desktop program, in disk (#include <QString>)' \
  "sed -i '2a #include <QString>' src/disk/filesystem.h"
check long_file 'src/disk/long.cpp:701: 701 lines, over the limit of 700 for one file' \
  "echo 'int Line701 = 701;' >>src/disk/long.cpp"
check new_folder 'src/io/attic/old.h:1: the folder io/attic is not in the layer table' \
  "mkdir -p src/io/attic && echo '#pragma once' >src/io/attic/old.h"
check missing_header 'src/disk/filesystem.h:2: includes "io/gone.h", which is no file under src/' \
  "sed -i '2s|io/bytes.h|io/gone.h|' src/disk/filesystem.h"

# And the tree as it stands today answers too: with no failures, or with a list of them.
status=0
bash "$script" "$(dirname "$script")/.." >/dev/null || status=$?
if [[ $status != 0 && $status != 1 ]]; then
  echo "check_layers: the script failed on the source tree itself (exit $status)" >&2
  failed=1
fi
exit $failed
