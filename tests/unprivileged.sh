#!/bin/sh
# SPDX-License-Identifier: MIT
#
# tests/unprivileged.sh DIR: as root, the source archive of the tree
# DIR/one, unpacked where the user nobody can reach it whatever the
# directories above this one allow, makes the same archives when nobody
# builds it, with the trees' settings, owned by 0/0 all the same (as root,
# tar takes the owner 0 from the files even without being told to).
# Prints how each archive stands to the first tree's, and the owners of
# its entries.
# shellcheck disable=SC1091 # linted on its own
. "$LISTEN_ADDRESS_SOURCE/tests/init.sh"
one=$1/one
scratch=$(mktemp -d /tmp/listen-address-unprivileged.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
top=listen-address-$LISTEN_ADDRESS_VERSION
tar --extract --file "$one/$top.tar.gz" --directory "$scratch"
cp "$LISTEN_ADDRESS_TREES_INIT" "$scratch/init.cmake"
chown -R 65534:65534 "$scratch"
cmake=$(readlink -f "$(command -v cmake)")
as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$scratch" "$@"; }
quietly as_nobody "$cmake" -C "$scratch/init.cmake" -S "$scratch/$top" -B "$scratch/$top/build" \
  -D BUILD_TESTING=OFF
quietly as_nobody "$cmake" --build "$scratch/$top/build" --target package package_source
for file in "$top-linux-x86_64.tar.gz" "$top-linux-x86_64.tar.gz.sha256" "$top.tar.gz" \
  "$top.tar.gz.sha256"; do
  printf '%s: ' "$file"
  same "$one/$file" "$scratch/$top/build/$file" || true
done
for archive in "$top-linux-x86_64.tar.gz" "$top.tar.gz"; do
  printf '%s entries owned by' "$archive"
  listing "$scratch/$top/build/$archive" | awk '{ print $2 }' | sort -u | awk '{ printf " %s", $1 } END { print "" }'
done
