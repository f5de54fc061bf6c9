#!/usr/bin/env bash
# The driver library's dynamic symbol table must define QenMain and nothing
# else: a host finds the driver by that one name, and any other symbol could
# clash with the host's own or another plug-in's.
#
#   exported_symbols.sh NM LIBRARY
set -euo pipefail
nm=$1
library=$2
defined=$("$nm" -D --defined-only "$library" | awk '{print $3}' | sort)
if [[ $defined != QenMain ]]; then
  echo "$library defines these dynamic symbols, not QenMain alone:" >&2
  printf '%s\n' "$defined" >&2
  exit 1
fi
echo "exports QenMain only"
