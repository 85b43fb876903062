#!/usr/bin/env bash
# The plug-in SDK as a vendor gets it: installed on its own from the build, the sample plug-in
# built against it with CMake and once more with pkg-config, driven through the contract
# (sample_plugin_test.py), then registered and called from a page in headless Chromium through
# the real service.
#
#   sdk_test.sh CMAKE BUILD_DIR SAMPLE_DIR RUN_ISOLATED PYTHON BROWSER_TEST [BROWSER_TEST ARGS...]
set -euo pipefail
cmake=$1 build=$2 sample=$3 run_isolated=$4 python=$5 browser_test=$6
shift 6

work=$(mktemp -d -t lattix-sdk-XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() {
  echo "FAIL: $*"
  exit 1
}

"$cmake" --install "$build" --component sdk --prefix "$prefix" >"$work/install.log"
installed=$(cd "$prefix" && find . -type f | sort | tr '\n' ' ')
expected="./include/lattix/plugin.h ./share/cmake/LattixPluginSDK/LattixPluginSDKConfig.cmake \
./share/cmake/LattixPluginSDK/LattixPluginSDKConfigVersion.cmake \
./share/cmake/LattixPluginSDK/LattixPluginSDKTargets.cmake ./share/pkgconfig/lattix-plugin.pc "
[ "$installed" = "$expected" ] || fail "the sdk component installed: $installed"
echo "PASS: the sdk component installs the header, the CMake package and the .pc only"

export PKG_CONFIG_PATH=$prefix/share/pkgconfig
cflags=$(pkg-config --cflags lattix-plugin)
cflags=${cflags%" "} # pkg-config ends the flags with a blank
[ "$cflags" = "-I$prefix/include" ] || fail "pkg-config --cflags lattix-plugin: $cflags"
mkdir "$work/pc"
# The tables' layout on this system and, where the cross compiler is installed, on 32-bit Windows.
# shellcheck disable=SC2046  # the flags are words
cc -std=c11 -Wall -Wextra -Werror $(pkg-config --cflags lattix-plugin) -c "$(dirname "$0")/abi_check.c" \
  -o "$work/pc/abi.o"
if command -v i686-w64-mingw32-gcc >/dev/null; then
  # shellcheck disable=SC2046
  i686-w64-mingw32-gcc -std=c11 -Wall -Wextra -Werror $(pkg-config --cflags lattix-plugin) \
    -c "$(dirname "$0")/abi_check.c" -o "$work/pc/abi-i686.o"
  echo "PASS: the installed header keeps the tables' layout (this system and 32-bit Windows)"
else
  echo "PASS: the installed header keeps the tables' layout (this system; no i686-w64-mingw32-gcc)"
fi
# shellcheck disable=SC2046  # the flags are words
cc -std=c11 -Wall -Wextra -Werror -fPIC -shared -fvisibility=hidden \
  $(pkg-config --cflags lattix-plugin json-parser) "$sample/hello.c" \
  $(pkg-config --libs json-parser) -o "$work/pc/hello.so"
nm -D --defined-only "$work/pc/hello.so" | grep -qw Initialize ||
  fail "the pkg-config build exports no Initialize"
echo "PASS: the sample compiles with pkg-config --cflags lattix-plugin ($cflags)"

"$cmake" -S "$sample" -B "$work/sample" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_C_FLAGS=-Werror \
  >"$work/configure.log" || { cat "$work/configure.log"; fail "the sample does not configure"; }
found=$(sed -n 's/^LattixPluginSDK_DIR:PATH=//p' "$work/sample/CMakeCache.txt")
[ "$found" = "$prefix/share/cmake/LattixPluginSDK" ] || fail "find_package took the SDK from $found"
"$cmake" --build "$work/sample" >"$work/build.log" || { cat "$work/build.log"; fail "the sample does not build"; }
plugin=$work/sample/hello.so
[ -f "$plugin" ] || fail "no $plugin"
echo "PASS: the sample builds with find_package(LattixPluginSDK) from the installed prefix"

"$python" "$(dirname "$0")/sample_plugin_test.py" "$plugin"
"$run_isolated" "$python" "$browser_test" --plugin "$plugin" "$@"
