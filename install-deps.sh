#!/usr/bin/env bash
# Installs the Debian 12 packages a job needs, where missing, and says nothing
# when they are all there.
#
#   ./install-deps.sh            build and test (the default preset)
#   ./install-deps.sh JOB...     build, bench, fuzz, package, windows, or all
#
# The build job includes the gateway's libraries (libmodbus, toml++), the
# Modbus clients its tests talk to it with (pymodbus's client package imports
# serial_asyncio, which Debian only recommends), and clang-format and git for the
# format check.  "windows" is the cross compiler only; .ci/windows.sh adds the
# 32-bit Wine that its tests run under.  Runs apt-get as root, or through sudo.
set -euo pipefail

declare -A job_packages=(
  [build]="cmake ninja-build g++ pkgconf libgtest-dev libgmock-dev libcli11-dev nlohmann-json3-dev
           libmodbus-dev libtomlplusplus-dev python3 mbpoll python3-pymodbus python3-serial-asyncio
           clang-format git"
  [bench]="libbenchmark-dev nlohmann-json3-dev"
  [fuzz]="clang libclang-rt-14-dev"
  [package]="help2man dpkg-dev file"
  [windows]="g++-mingw-w64-i686 binutils-mingw-w64-i686"
)

jobs=("$@")
((${#jobs[@]})) || jobs=(build)
wanted=()
for job in "${jobs[@]}"; do
  if [[ $job == all ]]; then
    for name in build bench fuzz package windows; do wanted+=(${job_packages[$name]}); done
  elif [[ -v job_packages[$job] ]]; then
    # Every job builds first.
    wanted+=(${job_packages[build]} ${job_packages[$job]})
  else
    echo "install-deps.sh: unknown job '$job' (build, bench, fuzz, package, windows, all)" >&2
    exit 64
  fi
done

missing=()
for package in $(printf '%s\n' "${wanted[@]}" | sort -u); do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
((${#missing[@]})) || exit 0

as_root=()
if ((EUID != 0)); then
  if ! command -v sudo >/dev/null; then
    echo "install-deps.sh: missing ${missing[*]}; run this as root to install them" >&2
    exit 1
  fi
  as_root=(sudo)
fi
echo "installing: ${missing[*]}"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { "${as_root[@]}" apt-get update -q &&
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "install-deps.sh: apt-get failed" >&2
  exit 1
fi
