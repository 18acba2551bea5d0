#!/usr/bin/env bash
# install_layout.sh BUILD_DIR PREFIX BINDIR DATADIR MANDIR VERSION
#
# Installs the build into a scratch DESTDIR and checks what a packager relies on: both programs
# in BINDIR, the pkexec launcher naming the installed desktop program, the polkit action allowing
# exactly that program, with the display kept; the desktop entry and the AppStream metainfo as
# their validators accept them, naming what was installed; the icon in every size; and the
# command line's manual page, which must format without warnings and name every command and
# option the program's usage text names. Installing again with another --prefix must move every
# path the installed files name.
set -euo pipefail
build=$1 prefix=$2 bindir=$3 datadir=$4 mandir=$5 version=$6
stage=$(mktemp -d)
trap 'rm -rf -- "$stage"' EXIT
DESTDIR=$stage/default cmake --install "$build" >/dev/null
fail() { printf 'install_layout: %s\n' "$*" >&2; exit 1; }

# check_paths ROOT BINDIR DATADIR: the files that name installed programs name those under BINDIR.
check_paths() {
  local root=$1 bindir=$2 datadir=$3
  local launcher=$root$bindir/quillfern-pkexec
  local policy=$root$datadir/polkit-1/actions/org.vantorel.quillfern.policy
  local desktop=$root$datadir/applications/org.vantorel.quillfern.desktop
  for program in quillfern quillfern-cli quillfern-pkexec; do
    [[ -x $root$bindir/$program ]] || fail "$bindir/$program is not installed or not executable"
  done
  grep -qx "program='$bindir/quillfern'" "$launcher" || fail "the launcher does not start $bindir/quillfern"
  [[ -f $policy ]] || fail "the polkit action is not installed in $datadir/polkit-1/actions"
  grep -q "<annotate key=\"org.freedesktop.policykit.exec.path\">$bindir/quillfern</annotate>" "$policy" ||
    fail "the polkit action does not name $bindir/quillfern"
  [[ -f $desktop ]] || fail "the desktop entry is not installed in $datadir/applications"
  # The menu entry starts the program itself; only its action goes through pkexec.
  [[ $(grep -c "^Exec=" "$desktop") -eq 2 ]] || fail "the desktop entry should have two Exec lines"
  grep -qx "Exec=$bindir/quillfern" "$desktop" || fail "the desktop entry does not start $bindir/quillfern"
  grep -qx "TryExec=$bindir/quillfern" "$desktop" || fail "the desktop entry's TryExec is not $bindir/quillfern"
  grep -qx "Exec=$bindir/quillfern-pkexec" "$desktop" ||
    fail "the desktop entry's administrator action does not start $bindir/quillfern-pkexec"
}

root=$stage/default
check_paths "$root" "$bindir" "$datadir"
launcher=$root$bindir/quillfern-pkexec
sh -n "$launcher" || fail "the launcher is not a valid shell script"
policy=$root$datadir/polkit-1/actions/org.vantorel.quillfern.policy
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

# The desktop entry and the metainfo, as desktops and software centres read them.
desktop=$root$datadir/applications/org.vantorel.quillfern.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
grep -qx 'Actions=administrator;' "$desktop" && grep -qx '\[Desktop Action administrator\]' "$desktop" &&
  grep -qx 'Name=Open with administrator rights' "$desktop" ||
  fail "the desktop entry has no action \"Open with administrator rights\""
metainfo=$root$datadir/metainfo/org.vantorel.quillfern.metainfo.xml
[[ -f $metainfo ]] || fail "the metainfo is not installed in $datadir/metainfo"
appstreamcli validate --no-net "$metainfo" >"$stage/appstream.log" 2>&1 ||
  fail "appstreamcli rejects the metainfo: $(cat "$stage/appstream.log")"
grep -q '<launchable type="desktop-id">org.vantorel.quillfern.desktop</launchable>' "$metainfo" ||
  fail "the metainfo does not launch the installed desktop entry"
grep -q "<release version=\"$version\"" "$metainfo" ||
  fail "the metainfo has no release $version: add it when the version changes"
for program in $(sed -n 's|.*<binary>\(.*\)</binary>.*|\1|p' "$metainfo"); do
  [[ -x $root$bindir/$program ]] || fail "the metainfo provides $program, which is not installed"
done

# The icon: the drawing, and each rendered size a PNG of that size, under the name the entry gives.
icon=$(sed -n 's/^Icon=//p' "$desktop")
icons=$root$datadir/icons/hicolor
grep -q '<svg' "$icons/scalable/apps/$icon.svg" 2>/dev/null || fail "no scalable icon $icon.svg"
for size in 16 32 48 64 128 256; do
  png=$icons/${size}x${size}/apps/$icon.png
  [[ -f $png ]] || fail "no ${size}x${size} icon"
  # A PNG starts with its signature and the IHDR chunk: width and height at bytes 16 and 20.
  header=$(od -An -tx1 -N24 "$png" | tr -d ' \n')
  [[ ${header:0:16} == 89504e470d0a1a0a ]] || fail "the ${size}x${size} icon is not a PNG"
  [[ $((16#${header:32:8}))x$((16#${header:40:8})) == "${size}x${size}" ]] ||
    fail "the ${size}x${size} icon is $((16#${header:32:8}))x$((16#${header:40:8}))"
done

# The manual page formats without a warning and keeps up with the usage text.
page=$root$mandir/man1/quillfern-cli.1.gz
[[ -f $page ]] || fail "the manual page is not installed in $mandir/man1"
warnings=$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1) || fail "groff fails on the manual page"
[[ -z $warnings ]] || fail "groff warns about the manual page: $warnings"
text=$(zcat "$page" | groff -man -Tutf8 -rLL=2000n -rHY=0 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g; s/.\x08//g')
cli=$root$bindir/quillfern-cli
usage=$("$cli" --help 2>&1 || true)
commands=$(sed -n '/^Subcommands:/,/^$/p' <<<"$usage" | sed -nE 's/^  ([a-z][a-z-]*) .*/\1/p' | sort -u || true)
# Every option of the program and of each command, in long form where it has one.
for command in $commands; do usage+=$'\n'$("$cli" "$command" --help 2>&1 || true); done
options=$(grep -oE -- '(^|[][[:space:],|(])--?[a-z][a-z-]*' <<<"$usage" | grep -oE -- '--?[a-z][a-z-]*' | sort -u || true)
[[ -n $commands && -n $options ]] || fail "no commands or options found in the usage text"
for command in $commands; do
  grep -qE -- "quillfern-cli $command( |\$)" <<<"$text" || fail "the manual page has no synopsis of $command"
done
for option in $options; do
  grep -qE -- "(^|[^a-z-])$option([^a-z-]|\$)" <<<"$text" || fail "the manual page does not mention $option"
done

# Installed elsewhere, every path the installed files name follows the prefix.
other=/opt/quillfern-test
DESTDIR=$stage/other cmake --install "$build" --prefix "$other" >/dev/null
check_paths "$stage/other" "$other${bindir#"$prefix"}" "$other${datadir#"$prefix"}"
echo "install layout ok"
