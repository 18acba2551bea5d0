#!/usr/bin/env bash
# install_layout.sh BUILD_DIR BINDIR
#
# Installs the build into a scratch DESTDIR and checks what a packager relies on: both programs
# in BINDIR, the pkexec launcher naming the installed desktop program, and the polkit action
# allowing exactly that program, with the display kept.
set -euo pipefail
build=$1 bindir=$2
stage=$(mktemp -d)
trap 'rm -rf -- "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" >/dev/null
fail() { printf 'install_layout: %s\n' "$*" >&2; exit 1; }
for program in quillfern quillfern-cli quillfern-pkexec; do
  [[ -x $stage$bindir/$program ]] || fail "$bindir/$program is not installed or not executable"
done
launcher=$stage$bindir/quillfern-pkexec
grep -qx "program='$bindir/quillfern'" "$launcher" || fail "the launcher does not start $bindir/quillfern"
sh -n "$launcher" || fail "the launcher is not a valid shell script"
policy=$(find "$stage" -path '*/polkit-1/actions/org.vantorel.quillfern.policy')
[[ -n $policy ]] || fail "the polkit action is not installed"
grep -q "<annotate key=\"org.freedesktop.policykit.exec.path\">$bindir/quillfern</annotate>" "$policy" ||
  fail "the polkit action does not name $bindir/quillfern"
grep -q '<annotate key="org.freedesktop.policykit.exec.allow_gui">true</annotate>' "$policy" ||
  fail "the polkit action does not keep the display"
# Without a display and polkit the launcher cannot be tried for real; as root it starts the program
# directly, which is tried with a stand-in for the program.
printf '#!/bin/sh\necho started "$@"\n' >"$stage/fake"
chmod +x "$stage/fake"
sed "s|^program=.*|program='$stage/fake'|" "$launcher" >"$stage/launcher"
if [[ $(id -u) -eq 0 ]]; then
  [[ $(sh "$stage/launcher" --image x.img) == "started --image x.img" ]] ||
    fail "as root the launcher does not start the program with its arguments"
fi
echo "install layout ok"
