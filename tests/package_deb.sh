#!/usr/bin/env bash
# package_deb.sh CPACK BUILD_DIR VERSION
#
# Builds the Debian package from the build folder as `cpack -G DEB` does and checks it as apt
# would take it: its name, version and architecture; Depends naming only Debian packages that
# this machine has installed (the libraries the programs are linked with among them), pkexec
# recommended; every file under /usr and none elsewhere; the launcher, the polkit action and the
# desktop entry naming the programs under /usr/bin, whatever prefix the build was configured with.
set -euo pipefail
cpack=$1 build=$2 version=$3
out=$(mktemp -d)
trap 'rm -rf -- "$out"' EXIT
fail() { printf 'package_deb: %s\n' "$*" >&2; exit 1; }
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
  fail "cpack failed: $(cat "$out/cpack.log")"
shopt -s nullglob
debs=("$out"/*.deb)
((${#debs[@]} == 1)) || fail "cpack made ${#debs[@]} packages: $(cat "$out/cpack.log")"
deb=${debs[0]}
arch=$(dpkg --print-architecture)
[[ $(basename "$deb") == "quillfern_${version}_$arch.deb" ]] || fail "unexpected package file $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == quillfern ]] || fail "the package is called $(field Package)"
[[ $(field Version) == "$version" ]] || fail "the package's version is $(field Version), not $version"
[[ $(field Architecture) == "$arch" ]] || fail "the package is for $(field Architecture), not $arch"
[[ -n $(field Maintainer) && -n $(field Description) && -n $(field Section) ]] ||
  fail "the package lacks a Maintainer, Description or Section"
# dpkg-shlibdeps turned the linked libraries into the packages that hold them.
depends=$(field Depends)
names=$(tr ',|' '\n\n' <<<"$depends" | sed -E 's/\(.*\)//; s/[[:space:]]//g')
for package in libc6 libstdc++6 libqt6core6 libqt6widgets6 libewf2 libblkid1 zlib1g; do
  grep -qxF -- "$package" <<<"$names" || fail "Depends lacks $package: $depends"
done
for package in $names; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    fail "Depends names $package, which is no installed Debian package"
done
grep -qE '(^|[ ,|])pkexec( |,|\||$)' <<<"$(field Recommends)" || fail "pkexec is not recommended"

# The files, as apt would put them.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$out/files"
outside=$(grep -vE '^/$|^/usr(/|$)' "$out/files" || true)
[[ -z $outside ]] || fail "files outside /usr: $outside"
for file in /usr/bin/quillfern /usr/bin/quillfern-cli /usr/bin/quillfern-pkexec \
  /usr/share/polkit-1/actions/org.vantorel.quillfern.policy \
  /usr/share/applications/org.vantorel.quillfern.desktop \
  /usr/share/metainfo/org.vantorel.quillfern.metainfo.xml \
  /usr/share/icons/hicolor/scalable/apps/org.vantorel.quillfern.svg \
  /usr/share/icons/hicolor/{16x16,32x32,48x48,64x64,128x128,256x256}/apps/org.vantorel.quillfern.png \
  /usr/share/man/man1/quillfern-cli.1.gz; do
  grep -qx -- "$file" "$out/files" || fail "the package lacks $file"
done
dpkg-deb -x "$deb" "$out/root"
root=$out/root
for program in quillfern quillfern-cli quillfern-pkexec; do
  [[ -x $root/usr/bin/$program ]] || fail "/usr/bin/$program is not executable"
done
grep -qx "program='/usr/bin/quillfern'" "$root/usr/bin/quillfern-pkexec" ||
  fail "the packaged launcher does not start /usr/bin/quillfern"
grep -q '>/usr/bin/quillfern</annotate>' "$root/usr/share/polkit-1/actions/org.vantorel.quillfern.policy" ||
  fail "the packaged polkit action does not name /usr/bin/quillfern"
desktop=$root/usr/share/applications/org.vantorel.quillfern.desktop
grep -qx 'Exec=/usr/bin/quillfern' "$desktop" && grep -qx 'Exec=/usr/bin/quillfern-pkexec' "$desktop" ||
  fail "the packaged desktop entry does not start /usr/bin/quillfern and /usr/bin/quillfern-pkexec"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the packaged desktop entry"
echo "package $(basename "$deb") ok: Depends: $depends"
