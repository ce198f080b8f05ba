#!/bin/sh
# SPDX-License-Identifier: MIT
#
# tests/reproducible.sh DIR: the program is the same bytes wherever,
# whenever and by whomever it is built. The programs of the archives' two
# trees under DIR match, and so do two Debug builds of the first tree's
# source archive, unpacked at two paths, each built in a directory of a
# name of its own inside it, whose debug information would name their
# directories but for the prefix maps. To show that the comparison sees a
# path that leaks into the file, the same two linked again with a search
# path naming each one's directory differ, and the difference names both.
# Prints each comparison.
# shellcheck disable=SC1091 # linted on its own
. "$LISTEN_ADDRESS_SOURCE/tests/init.sh"
one=$1/one
printf "the archives' trees: "
same "$one/listen-address" "$1/elsewhere/other/listen-address"

# Unpacks the first tree's source archive in SOURCE and builds it as Debug
# in SOURCE/BUILD.
debug_build() {
  mkdir -p "$1"
  tar --extract --file "$one/listen-address-$LISTEN_ADDRESS_VERSION.tar.gz" --strip-components=1 \
    --directory "$1"
  tree "$1" "$1/$2" -D CMAKE_BUILD_TYPE=Debug
  quietly cmake --build "$1/$2" --target listen-address
}
# Each of a name of its own, so that neither path, nor which prefix map
# takes which, can leave a trace that the comparison misses.
debug_build debug-a build
debug_build elsewhere/debug-bb out/debug
a=debug-a/build/listen-address
b=elsewhere/debug-bb/out/debug/listen-address
printf 'two Debug builds: '
same "$a" "$b"

# Links SOURCE/BUILD again with a search path for shared libraries, which
# the file records as it stands, naming SOURCE, after the linker's flags
# that the tree has.
link_with_search_path() {
  # shellcheck disable=SC2016 # CMake's variable
  printf 'set(CMAKE_EXE_LINKER_FLAGS "${CMAKE_EXE_LINKER_FLAGS} -Wl,-rpath,%s" CACHE STRING "" FORCE)\n' \
    "$PWD/$1" >search-path.cmake
  quietly cmake -C search-path.cmake -S "$1" -B "$1/$2"
  quietly cmake --build "$1/$2" --target listen-address
}
link_with_search_path debug-a build
link_with_search_path elsewhere/debug-bb out/debug
# The whole report, but for the disassembly, which differs all through as
# addresses move: the leak is named where it is.
printf 'linked with a search path of its own directory: '
same "$a" "$b" --exclude-command '^objdump' --max-text-report-size 0 >difference || true
sed 1q difference
for dir in debug-a elsewhere/debug-bb; do
  grep -q "$PWD/$dir" difference && echo "diffoscope names $dir"
done
