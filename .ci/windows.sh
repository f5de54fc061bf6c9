#!/usr/bin/env bash
# The 32-bit Windows driver: cross-builds VUREV.DLL and ZUNTAK.dll with
# MinGW-w64, checks what they export and import, and runs the host tests
# under Wine against the PLC simulator.  Non-interactive, as root, on
# Debian 12; installs whatever is missing.  Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
step() { echo "--- $1 ($((SECONDS - started)) s)"; }

cross_dir=build-win
prefix=i686-w64-mingw32

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

step "packages"
export DEBIAN_FRONTEND=noninteractive
missing=()
for package in cmake ninja-build g++ python3 libcli11-dev nlohmann-json3-dev g++-mingw-w64-i686 \
  binutils-mingw-w64-i686 wine \
  wine32:i386; do
  installed "$package" || missing+=("$package")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
wine --version

step "native simulator"
# The simulator from the native build when there is one (CI has built it by
# now), else from a small build of its own.
if [[ -n ${VUREV_SIM_BUILD:-} ]]; then
  native_dir=$VUREV_SIM_BUILD
elif [[ -f build/build.ninja ]]; then
  native_dir=build
else
  native_dir=build-winhost
fi
if [[ ! -f $native_dir/build.ninja ]]; then
  cmake -S . -B "$native_dir" -G Ninja -DVUREV_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
ninja -C "$native_dir" -j2 vurev-sim

step "cross build"
cmake -S . -B "$cross_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
  -DCMAKE_BUILD_TYPE=Release -DVUREV_WERROR=ON
ninja -C "$cross_dir" -j2

step "export and import tables"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# (Each objdump runs to its end before its output is searched: with pipefail a
# reader that stops early would fail the pipeline.)
headers_of() { "$prefix-objdump" -p "$1"; }
# The names in a DLL's export name table.
exports_of() {
  headers_of "$1" |
    sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*\([^[:space:]]*\).*/\1/p'
}
# "DLL function" lines of a PE file's import tables.
imports_of() {
  headers_of "$1" | awk '
    /^[[:space:]]*DLL Name:/ { dll = $3; next }
    dll != "" && /^[[:space:]]*$/ { dll = ""; next }
    dll != "" && $1 ~ /^[0-9a-f]+$/ && NF >= 3 { print dll, $3 }'
}
is_pe32_i386() { [[ $("$prefix-objdump" -f "$1") == *"file format pei-i386"* ]]; }

# Only the system's DLLs, and the host runtime where allowed.
check_imports() {
  local file=$1 allowed=$2 dll
  for dll in $(imports_of "$file" | cut -d' ' -f1 | sort -fu); do
    grep -qiwx "$dll" <<<"${allowed// /$'\n'}" || fail "$file imports from $dll"
  done
}

driver=$cross_dir/VUREV.dll
runtime=$cross_dir/ZUNTAK.dll
for file in "$driver" "$runtime"; do
  [[ -f $file ]] || fail "$file was not built"
  is_pe32_i386 "$file" || fail "$file is not a 32-bit (i386) PE file"
done

driver_imports=$(imports_of "$driver")
echo "VUREV.dll exports: $(exports_of "$driver" | tr '\n' ' ')"
echo "VUREV.dll imports:"
imports_of "$driver" | awk '{ names[$1] = names[$1] " " $2 } END { for (d in names) print "  " d ":" names[d] }' | sort
[[ $(exports_of "$driver") == "QenMain" ]] || fail "VUREV.dll must export QenMain alone"
[[ $(headers_of "$driver") =~ Export\ Address\ Table[[:space:]]+00000001 ]] ||
  fail "VUREV.dll must have exactly one export address"
check_imports "$driver" "KERNEL32.dll msvcrt.dll ZUNTAK.dll"
[[ $(imports_of "$driver" | awk 'toupper($1) == "ZUNTAK.DLL" { print $2 }') == "err" ]] ||
  fail "VUREV.dll must import err, and nothing else, from ZUNTAK.dll"
for function in CreateFileA GetCommState SetCommState GetCommTimeouts SetCommTimeouts SetupComm \
  ReadFile WriteFile ClearCommError EscapeCommFunction CloseHandle Sleep; do
  grep -qix "KERNEL32.dll $function" <<<"$driver_imports" || fail "VUREV.dll does not import $function"
done
# QenMain takes one argument and removes it (__stdcall): its code ends in "ret $0x4".
base=$(headers_of "$driver" | awk '/^ImageBase/ { print $2 }')
rva=$(headers_of "$driver" | awk '/\+base\[ *1\]/ && !seen { seen = 1; print $(NF-2) }')
if [[ -n $base && -n $rva ]]; then
  start=$((0x$base + 0x$rva))
  code=$("$prefix-objdump" -d "$driver" --start-address=$start --stop-address=$((start + 4096)))
  first_return=$(grep -m1 -E '[[:space:]]ret' <<<"$code" || true)
  [[ $first_return =~ ret[[:space:]]+\$0x4 ]] || fail "QenMain does not return with 'ret \$0x4'"
else
  fail "cannot find QenMain's address"
fi

echo "ZUNTAK.dll exports: $(exports_of "$runtime" | tr '\n' ' ')"
grep -qx err <<<"$(exports_of "$runtime")" || fail "ZUNTAK.dll does not export err"
check_imports "$runtime" "KERNEL32.dll msvcrt.dll"

if [[ -f $cross_dir/vurev.exe ]]; then
  is_pe32_i386 "$cross_dir/vurev.exe" || fail "vurev.exe is not a 32-bit (i386) PE file"
  echo "vurev.exe imports from: $(imports_of "$cross_dir/vurev.exe" | cut -d' ' -f1 | sort -fu | tr '\n' ' ')"
  check_imports "$cross_dir/vurev.exe" "KERNEL32.dll msvcrt.dll ZUNTAK.dll"
fi

step "Windows package"
rm -f "$cross_dir"/vurev-*-win32.zip
cpack --config "$cross_dir/CPackConfig.cmake" -B "$cross_dir" >/dev/null
zip=$(echo "$cross_dir"/vurev-*-win32.zip)
contents=$(cmake -E tar tf "$zip")
echo "$zip: $(tr '\n' ' ' <<<"$contents")"
for file in VUREV.dll ZUNTAK.dll vurev.exe README.md README-windows.txt; do
  grep -qx "$file" <<<"$contents" || fail "$zip has no $file"
done
((failures == 0)) || { echo "$failures check(s) failed" >&2; exit 1; }

step "host tests under Wine"
VUREV_WINE_TIME_LIMIT=${VUREV_WINE_TIME_LIMIT:-300} \
  bash tests/windows/run_wine_tests.sh "$cross_dir" "$native_dir/vurev-sim"
step "done"
