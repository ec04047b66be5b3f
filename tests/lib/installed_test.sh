#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The library as others get it: installed into a temporary prefix from the build (the runtime and the development
# components alone), with a SONAME and only the C API exported, and used by a C program built through the
# pkg-config file and by one built through the CMake package.
#   installed_test.sh BUILD_DIR SOURCE_DIR [SANITIZER_FLAGS]
set -euo pipefail
build=$1 source=$2 sanitizers=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

for component in lib dev; do
  cmake --install "$build" --prefix "$prefix" --component "$component" >/dev/null
done
pcdir=$(dirname "$(find "$prefix" -name kestrelon.pc)")
libdir=$(dirname "$pcdir")
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -f "$prefix/include/kestrelon.h" ] || fail "the header is not installed"
[ -L "$libdir/libkestrelon.so" ] || fail "the development link libkestrelon.so is not installed"
soname=$(objdump -p "$libdir/libkestrelon.so" | awk '$1 == "SONAME" { print $2 }')
[ "$soname" = libkestrelon.so.0 ] || fail "SONAME is '$soname'"
[ -f "$libdir/$soname" ] || fail "$soname is not installed"
others=$(nm -D --defined-only "$libdir/$soname" | awk '{ print $3 }' | grep -v '^kestrelon_' | grep -v '^KESTRELON_0$' || true)
[ -z "$others" ] || fail "symbols besides the C API are exported: $(echo $others | head -c 300)"
nm -D --defined-only "$libdir/$soname" | grep -q ' kestrelon_converter_new@@KESTRELON_0$' ||
  fail "the C API does not carry the version KESTRELON_0"

# Built as a user builds it: a C compiler and the flags pkg-config gives, nothing from the build tree.
export PKG_CONFIG_PATH=$pcdir
cc -std=c11 -Wall -Wextra -Werror $sanitizers -o "$work/c_api_test" "$source/tests/lib/c_api_test.c" \
  $(pkg-config --cflags --libs kestrelon)
LD_LIBRARY_PATH=$libdir "$work/c_api_test"

cmake -S "$source/tests/lib/consumer" -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="$sanitizers" >/dev/null
cmake --build "$work/consumer" >/dev/null
LD_LIBRARY_PATH=$libdir "$work/consumer/consumer"
