#!/usr/bin/env bash
# Makes the release packages into build/dist: the Windows zip (vetra.exe, a sample config.json, a
# short README) and the Debian package (the binary in /usr/bin, a systemd unit running it in
# /var/lib/vetra as the user vetra, the config in /etc/vetra), both named with the version.
# usage: make-dist.sh VERSION LINUX_BINARY WINDOWS_EXE [OUT_DIR]   (OUT_DIR: build/dist)
set -euo pipefail

version=$1 binary=$2 exe=$3
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${4:-$root/build/dist}")
mkdir -p "$out"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# Windows
win=$stage/vetra-$version-windows-x64
mkdir -p "$win"
cp "$exe" "$win/vetra.exe"
cp "$root/packaging/windows/config.json" "$win/config.json"
sed 's/$/\r/' "$root/packaging/windows/README.txt" >"$win/README.txt"  # Notepad's line ends
rm -f "$out/vetra-$version-windows-x64.zip"
(cd "$stage" && zip -q -r -X "$out/vetra-$version-windows-x64.zip" "vetra-$version-windows-x64")

# Debian
pkg=$stage/deb
src=$root/packaging/debian
install -d "$pkg/DEBIAN" "$pkg/usr/bin" "$pkg/lib/systemd/system" "$pkg/etc/vetra" \
  "$pkg/usr/share/doc/vetra" "$pkg/usr/share/man/man1"
install -m 0755 "$binary" "$pkg/usr/bin/vetra"
strip --remove-section=.comment --remove-section=.note --strip-unneeded "$pkg/usr/bin/vetra"
install -m 0644 "$src/vetra.service" "$pkg/lib/systemd/system/vetra.service"
install -m 0644 "$src/config.json" "$pkg/etc/vetra/config.json"
install -m 0644 "$src/copyright" "$pkg/usr/share/doc/vetra/copyright"
printf 'vetra (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- Vetra Configurator developers <packages@vetra.invalid>  %s\n' \
  "$version" "$version" "$(date -R -u -d @"${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)}")" |
  gzip -9n >"$pkg/usr/share/doc/vetra/changelog.gz"
gzip -9n <"$src/vetra.1" >"$pkg/usr/share/man/man1/vetra.1.gz"
chmod 0644 "$pkg/usr/share/doc/vetra/changelog.gz" "$pkg/usr/share/man/man1/vetra.1.gz"
for script in postinst prerm postrm; do
  install -m 0755 "$src/$script" "$pkg/DEBIAN/$script"
done
echo /etc/vetra/config.json >"$pkg/DEBIAN/conffiles"

# The shared libraries' packages, as dpkg-shlibdeps finds them for the binary.
mkdir -p "$stage/shlibs/debian"
printf 'Source: vetra\n\nPackage: vetra\nArchitecture: amd64\n' >"$stage/shlibs/debian/control"
depends=$(cd "$stage/shlibs" && dpkg-shlibdeps -O "$pkg/usr/bin/vetra" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
size=$(du -k -s --exclude=DEBIAN "$pkg" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@SIZE@/$size/" -e "s/@DEPENDS@/$depends/" \
  "$src/control.in" >"$pkg/DEBIAN/control"
(cd "$pkg" && find usr lib etc -type f -exec md5sum {} + | sort -k2) >"$pkg/DEBIAN/md5sums"
chmod 0644 "$pkg/DEBIAN/control" "$pkg/DEBIAN/conffiles" "$pkg/DEBIAN/md5sums"
dpkg-deb --root-owner-group -Zxz --build "$pkg" "$out/vetra_${version}_amd64.deb" >/dev/null
echo "$out/vetra-$version-windows-x64.zip"
echo "$out/vetra_${version}_amd64.deb"
