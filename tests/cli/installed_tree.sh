#!/usr/bin/env bash
# Installs the build into a scratch directory and runs the installed vurev
# from an unrelated directory: the install rules must bring the driver and
# the runtime along, and the installed program must find them there (not in
# the build tree, which the build RPATH would point at).
#
#   installed_tree.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
DESTDIR=$scratch/root cmake --install "$build" --prefix /opt/vurev >/dev/null
vurev=$scratch/root/opt/vurev/bin/vurev
if readelf -d "$vurev" | grep -q "$build"; then
  echo "the installed vurev still looks for libraries in the build tree" >&2
  exit 1
fi
mkdir "$scratch/elsewhere"
cd "$scratch/elsewhere"
"$vurev" info --format csv | grep -q "ABB Procontic CS 31"
"$vurev" --sim-state "$scratch/plc.state" write WKW00105=321 2>/dev/null >/dev/null
"$vurev" read WKW00105 --sim-state "$scratch/plc.state" 2>/dev/null | grep -Eq "^WKW00105 +321 +ok"
test -f "$scratch/root/opt/vurev/include/vurev/qen.h"
echo "installed tree ok"
