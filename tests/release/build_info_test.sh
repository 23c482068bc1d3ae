#!/usr/bin/env bash
# scripts/build-info --check against files of a release's versions made from
# this host's own: silent when they match, one warning naming the part and
# both versions for each line that differs, and a build that goes on.
#
#   build_info_test.sh BUILD_INFO WORK_DIR
set -uo pipefail
build_info=$(realpath "$1") work=$2
failed=0
check() { if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; failed=1; fi; }
rm -rf "$work"
mkdir -p "$work"
cd "$work"

"$build_info" >host.txt
check "it names every part" \
  'for part in Debian Compiler MinGW-w64 Qt libxlsxwriter zlib Typeface; do grep -q "^$part: " host.txt || exit 1; done'
{ echo "# a comment"; cat host.txt; } >same.txt
BREVANTI_BUILD_VERSIONS=same.txt "$build_info" --check 2>same.err; status=$?
check "the host's own versions: no warning, exit 0 ($status)" '[ $status -eq 0 ] && [ ! -s same.err ]'

sed 's/^\(Qt: .*\)$/Qt: qt6-base 0.0.1-1/; s/^zlib: .*$/zlib: zlib 0.0.2-1/' host.txt >other.txt
BREVANTI_BUILD_VERSIONS=other.txt "$build_info" --check 2>other.err; status=$?
check "two parts of other versions: exit 0 ($status), the build goes on" '[ $status -eq 0 ]'
check "it warns of Qt with both versions" \
  'grep -qF "this host'"'"'s $(grep "^Qt:" host.txt)" other.err && grep -qF "built with qt6-base 0.0.1-1" other.err'
check "it warns of zlib" 'grep -qF "built with zlib 0.0.2-1" other.err'
check "and of nothing else" '[ $(grep -c "^warning: this host" other.err) -eq 2 ]'

[ $failed -eq 0 ] && echo "all passed"
exit $failed
