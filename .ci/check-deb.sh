#!/usr/bin/env bash
# Checks the Debian package as a user meets it: apt accepts it (its
# dependencies resolve), it holds the files it should, and, unpacked into a
# scratch root, its vurev finds the driver installed beside it and reads from
# the built-in simulated PLC, run from an unrelated directory.
#
#   .ci/check-deb.sh build-package/vurev_1.0_amd64.deb
set -euo pipefail
deb=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

apt-get install --simulate -qq "$deb" >/dev/null || fail "apt-get cannot install $deb"

root=$scratch/root
dpkg-deb -x "$deb" "$root"
libdir=usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for file in usr/bin/vurev usr/bin/vurev-sim "$libdir/libvurev.so" "$libdir/libzuntak.so" \
  usr/include/vurev/qen.h usr/share/man/man1/vurev.1.gz usr/share/man/man1/vurev-sim.1.gz; do
  [[ -f $root/$file ]] || fail "the package has no /$file"
done

mkdir "$scratch/elsewhere"
cd "$scratch/elsewhere"
vurev=$root/usr/bin/vurev
run() {
  local output
  if ! output=$("$@" 2>&1); then
    fail "$* failed:"$'\n'"$output"
  fi
  printf '%s\n' "$output"
}
info=$(run "$vurev" info)
grep -q "ABB Procontic CS 31" <<<"$info" || fail "vurev info does not name the device"
state=$scratch/plc.state
run "$vurev" write WKW00105=1234 --sim-state "$state" >/dev/null
read=$(run "$vurev" read WKW00105 --sim-state "$state")
grep -Eq "^WKW00105 +1234 +ok" <<<"$read" || fail "vurev read did not read back 1234:"$'\n'"$read"
run "$root/usr/bin/vurev-sim" --help >/dev/null
for page in vurev vurev-sim; do
  man -l "$root/usr/share/man/man1/$page.1.gz" >/dev/null 2>&1 || fail "the $page man page does not render"
done

((failures == 0)) || { echo "$failures check(s) of the package failed" >&2; exit 1; }
echo "package ok: $(basename "$deb")"
