#!/bin/sh
# SPDX-License-Identifier: MIT
#
# tests/uninstall.sh: uninstalls after the steps a user may take in any
# order: install under a prefix a and, staged with DESTDIR, under b, make
# what packing makes, install again elsewhere; then uninstall a, which must
# leave no file under a and b untouched, and again, which must fail. A file
# under a changed by hand, another version's install and an install with a
# file missing must each stop it, removing nothing, and name what to remove
# by hand. Uninstalling b takes DESTDIR from the environment and from -D
# alike. A tree configured but never built cannot list what it installs,
# and removes nothing. None of it changes the build's install_manifest.txt.
# Prints each uninstall's status and first line, with this directory as .
# shellcheck disable=SC1091 # linted on its own
. "$LISTEN_ADDRESS_SOURCE/tests/init.sh"
build=$LISTEN_ADDRESS_BUILD
manifest=$(cat "$build/install_manifest.txt" 2>/dev/null || echo none)

# Installs the build under PREFIX, stripped, with the settings VAR=VALUE
# that follow.
install_to() {
  prefix=$1
  shift
  quietly env "$@" cmake --install "$build" --prefix "$prefix" --strip --component program
}
# Every file under the directories given, with its digest.
contents() { find "$@" -type f 2>/dev/null | sort | xargs -r sha256sum; }
# Runs SCRIPT, an uninstall.cmake, with the settings VAR=VALUE and then the
# cmake arguments that follow; prints its status and the first line it
# printed, then the files that it names to remove by hand, if any, and
# where it fails, whether it removed any.
uninstall() {
  script=$1
  shift
  before=$(contents a b)
  status=0
  env "$@" -P "$script" >said 2>&1 || status=$?
  sed "s|$PWD/||g; s|uninstall-scratch-[A-Za-z0-9]*|uninstall-scratch-RUN|" said >shown
  echo "status $status: $(sed 1q shown)"
  if grep -q '^  a/' shown; then
    echo "by hand:$(sed -n 's/^  a\// a\//p' shown | tr -d '\n')"
  fi
  if [ "$status" != 0 ] && [ "$(contents a b)" != "$before" ]; then
    echo "and yet it removed files"
  fi
  if grep -q "^Call Stack" shown; then
    echo "with a call stack"
  fi
}

install_to "$PWD/a"
install_to /usr/local DESTDIR="$PWD/b"
# What packing does, an install of the program component elsewhere.
quietly env DESTDIR="$PWD/packed" cmake --install "$build" --prefix / --strip --component program
install_to "$PWD/check"
echo "installed under a: $(find a -type f | wc -l) files"
installed_b=$(contents b)

uninstall "$build/uninstall.cmake" cmake -D PREFIX="$PWD/a"
echo "left under a: $(find a -type f | wc -l) files$([ -e a/share/doc/listen-address ] && echo ', and the doc directory')"
[ "$(contents b)" = "$installed_b" ] && echo "b: untouched"
uninstall "$build/uninstall.cmake" cmake -D PREFIX="$PWD/a"

install_to "$PWD/a"
echo "changed by hand" >a/share/doc/listen-address/README.md
uninstall "$build/uninstall.cmake" cmake -D PREFIX="$PWD/a"
sed "s/ $LISTEN_ADDRESS_VERSION / 0.9.9 /" a/share/man/man1/listen-address.1 >page
mv page a/share/man/man1/listen-address.1
uninstall "$build/uninstall.cmake" cmake -D PREFIX="$PWD/a"
rm a/bin/listen-address
uninstall "$build/uninstall.cmake" cmake -D PREFIX="$PWD/a"
rm -rf a

# Under DESTDIR, given either way.
uninstall "$build/uninstall.cmake" DESTDIR="$PWD/b" cmake -D PREFIX=/usr/local
echo "left under b: $(find b -type f | wc -l) files"
install_to /usr/local DESTDIR="$PWD/b"
uninstall "$build/uninstall.cmake" cmake -D PREFIX=/usr/local -D DESTDIR="$PWD/b"
echo "left under b: $(find b -type f | wc -l) files"

# A tree configured but never built: its scratch install fails.
install_to "$PWD/a"
tree "$LISTEN_ADDRESS_SOURCE" unbuilt
uninstall unbuilt/uninstall.cmake cmake -D PREFIX="$PWD/a"

[ "$(cat "$build/install_manifest.txt" 2>/dev/null || echo none)" = "$manifest" ] &&
  echo "install_manifest.txt: unchanged"
