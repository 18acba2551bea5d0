#!/usr/bin/env bash
# recovery_vs_peers.sh SOURCE_DIR QUILLFERN_CLI WORK_DIR
#
# Makes the two small card workloads (FAT12 and FAT16, about twenty-five files lost on each after
# rounds of deletions and new files, a fixed seed; bench/make-workloads --small) and holds
# quillfern-cli's default recovery of them to what must always hold: no file the recovery report
# calls "whole" is wrong, no wrong file is shown :-), and at least as many lost files come back
# byte-exact as tsk_recover gives back. Exits 77 (a skip) while the report carries no verdict of
# each file, which is what those targets are about.
#
# The file contents the workloads are made of are kept in WORK_DIR/pool, so that a second run
# only writes the two images again.
set -euo pipefail
source_dir=$1 cli=$2 work=$3
fail() { printf 'recovery_vs_peers: %s\n' "$*" >&2; exit 1; }
for tool in convert gs mkfs.fat fsck.fat mcopy tsk_recover /usr/bin/python3; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup installs it)"
done
[[ -x $cli ]] || fail "$cli is not built"
mkdir -p "$work"
/usr/bin/python3 "$source_dir/bench/make-workloads" --small --out "$work/workloads" ||
  fail "bench/make-workloads --small could not make the workloads"
scratch=$(mktemp -d "$work/scratch.XXXXXX")
trap 'rm -rf -- "$scratch"' EXIT
/usr/bin/python3 "$source_dir/bench/score-recovery" --cli "$cli" --tools quillfern,tsk --check \
  --scratch "$scratch" "$work/workloads/small-fat12" "$work/workloads/small-fat16"
