#!/usr/bin/env bash
# Checks the Debian package as a user would get it, without installing it on
# this machine: its name, control fields and files; lintian,
# desktop-file-validate and appstreamcli on it; then the programs unpacked
# into a temporary folder answer --version and --help without a display.
# Usage: check-package.sh <brevanti_<version>_amd64.deb> <version>
set -uo pipefail
deb=$1 version=$2
failed=0
fail() { echo "FAIL: $*"; failed=1; }
pass() { echo "ok: $*"; }

# One version everywhere: three numbers, as the Windows installer needs them.
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] && pass "version $version" \
  || fail "version $version, wanted three numbers (major.minor.patch)"
[ "$(basename "$deb")" = "brevanti_${version}_amd64.deb" ] && pass "file name $(basename "$deb")" \
  || fail "file name $(basename "$deb"), wanted brevanti_${version}_amd64.deb"

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = brevanti ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), the project's is $version"
[ "$(field Architecture)" = amd64 ] || fail "Architecture: $(field Architecture)"
depends=$(field Depends)
for library in libqt6widgets6 libqt6serialport6 libqt6printsupport6 libxlsxwriter4 libstdc++6 libc6 fonts-liberation; do
  [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
description=$(field Description)
[ "$(echo "$description" | wc -l)" -ge 3 ] || fail "no long description: $description"
echo "Depends: $depends"

# Files.
files=$(dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|')
id=org.brevanti.Brevanti
wanted=(/usr/bin/brevanti /usr/bin/brevanti-metersim
  /usr/share/applications/$id.desktop /usr/share/metainfo/$id.metainfo.xml
  /usr/share/icons/hicolor/scalable/apps/$id.svg
  /usr/lib/udev/rules.d/70-brevanti-meter.rules
  /usr/share/man/man1/brevanti.1.gz /usr/share/man/man1/brevanti-metersim.1.gz
  /usr/share/doc/brevanti/copyright /usr/share/doc/brevanti/changelog.gz)
# The user's guide: the page and every picture beside it in the sources.
guide_source=$(dirname "$0")/../../docs/guide
for f in "$guide_source"/*; do
  wanted+=(/usr/share/doc/brevanti/guide/$(basename "$f"))
done
for size in 16 22 24 32 48 64 128 256; do
  wanted+=(/usr/share/icons/hicolor/${size}x${size}/apps/$id.png)
done
for f in "${wanted[@]}"; do
  grep -qx -- "$f" <<<"$files" || fail "missing $f"
done
[ $failed -eq 0 ] && pass "${#wanted[@]} files in place"

# lintian: no error (warnings are listed and explained in the release notes).
lintian_out=$(lintian --fail-on error --allow-root "$deb" 2>&1); status=$?
echo "lintian: ${lintian_out:-(nothing to report)}"
[ $status -eq 0 ] || fail "lintian reports errors"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

desktop-file-validate "$root/usr/share/applications/$id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml" >"$root/appstream.log" 2>&1 \
  || { cat "$root/appstream.log"; fail "appstreamcli validate"; }
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/$id.metainfo.xml" \
  || fail "metainfo's release is not $version"
# Free software under the GPL, version 3 or later, said alike in the
# machine-readable copyright file and the metainfo.
copyright=$root/usr/share/doc/brevanti/copyright
head -n1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  || fail "copyright file is not machine-readable"
[ "$(sed -n 's/^License: //p' "$copyright" | sort -u)" = "GPL-3+" ] \
  && grep -q '/usr/share/common-licenses/GPL-3"' "$copyright" && pass "copyright: GPL-3+" \
  || fail "copyright file names another licence: $(grep '^License:' "$copyright")"
grep -q "<project_license>GPL-3.0-or-later</project_license>" "$root/usr/share/metainfo/$id.metainfo.xml" \
  || fail "metainfo's licence is not GPL-3.0-or-later"
grep -q "<screenshot type=\"default\">" "$root/usr/share/metainfo/$id.metainfo.xml" || fail "no screenshot"
grep -q "^Icon=$id$" "$root/usr/share/applications/$id.desktop" || fail "desktop entry names another icon"
for size in 16 22 24 32 48 64 128 256; do
  file "$root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png" | grep -q "PNG image data, $size x $size" \
    || fail "icon ${size}x${size} is no PNG of that size"
done
guide=$root/usr/share/doc/brevanti/guide
grep -q "<title>Brevanti user's guide</title>" "$guide/index.html" || fail "the guide's page is not the guide"
for f in "$guide_source"/*; do
  cmp -s "$f" "$guide/$(basename "$f")" || fail "the package's guide/$(basename "$f") differs from docs/guide"
done
rule=$root/usr/lib/udev/rules.d/70-brevanti-meter.rules
grep -E '^SUBSYSTEM=="tty", ATTRS\{idVendor\}=="10c4", ATTRS\{idProduct\}=="ea60", .*TAG\+="uaccess"' "$rule" >/dev/null \
  || fail "udev rule does not tag the 10c4:ea60 tty for uaccess"

# The unpacked programs on a terminal without a display.
nodisplay=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
out=$("${nodisplay[@]}" "$root/usr/bin/brevanti" --version 2>&1) || fail "brevanti --version: status $?"
[ "$out" = "brevanti $version" ] && pass "brevanti --version: $out" || fail "brevanti --version printed: $out"
out=$("${nodisplay[@]}" "$root/usr/bin/brevanti" --help 2>&1) || fail "brevanti --help: status $?"
grep -q "^Usage: .*brevanti \[options\]$" <<<"$out" && pass "brevanti --help" || fail "brevanti --help printed: $out"
out=$("${nodisplay[@]}" "$root/usr/bin/brevanti-metersim" --help 2>&1) || fail "brevanti-metersim --help: status $?"
grep -q "^Usage: brevanti-metersim" <<<"$out" && pass "brevanti-metersim --help" \
  || fail "brevanti-metersim --help printed: $out"

if [ $failed -eq 0 ]; then
  echo "package: all checks passed ($(du -k "$deb" | cut -f1) KiB)"
fi
exit $failed
