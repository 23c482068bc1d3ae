#!/bin/sh
# brevanti --help and --version answer on the terminal without a display;
# a word the program does not know is refused.
# Usage: commandline_test.sh <brevanti> <version>
set -u
program=$1 version=$2
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# No display of any kind, as on a server or over ssh.
run() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" "$@" 2>&1; }

out=$(run --version); status=$?
[ $status -eq 0 ] || fail "--version: status $status"
[ "$out" = "brevanti $version" ] || fail "--version printed: $out"

out=$(run -v); [ "$out" = "brevanti $version" ] || fail "-v printed: $out"

for word in --help -h; do
  out=$(run "$word"); status=$?
  [ $status -eq 0 ] || fail "$word: status $status"
  echo "$out" | head -n 1 | grep -q '^Usage: .*brevanti \[options\]$' || fail "$word: no usage line: $out"
  echo "$out" | grep -q 'air-velocity' || fail "$word: no description"
  echo "$out" | grep -q -- '--version' || fail "$word: --version not listed"
done

# An unknown word is refused where the program can start; without a display
# it still says that it needs one.
# (bounded: a program that took the word would start and keep running)
out=$(QT_QPA_PLATFORM=offscreen timeout 20 "$program" --no-such-option 2>&1); status=$?
[ $status -ne 0 ] || fail "--no-such-option: status 0"
echo "$out" | grep -q "no-such-option" || fail "--no-such-option not named: $out"

[ $failed -eq 0 ] && echo "command line: all checks passed"
exit $failed
