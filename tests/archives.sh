#!/bin/sh
# SPDX-License-Identifier: MIT
#
# tests/archives.sh DIR makes the release archives in two trees, DIR/one
# and DIR/elsewhere/other, with the trees' settings: the second a second
# later, under umask 077, in a time zone nine hours from the first's and
# with Ninja, which makes both archives at once. Each makes them with
# SOURCE_DATE_EPOCH set, kept in dated/, then without it. Prints what each
# directory holds.
# shellcheck disable=SC1091 # linted on its own
. "$LISTEN_ADDRESS_SOURCE/tests/init.sh"
work=$1
rm -rf "$work"

# Configures DIR with the ARGs given and makes the archives there, under
# the umask MASK and in the time zone ZONE.
make_archives() {
  dir=$1
  mask=$2
  zone=$3
  shift 3
  tree "$LISTEN_ADDRESS_SOURCE" "$dir" "$@"
  for dated in dated ""; do
    (
      umask "$mask"
      TZ=$zone
      export TZ
      if [ -n "$dated" ]; then
        SOURCE_DATE_EPOCH=1000000000
        export SOURCE_DATE_EPOCH
      fi
      quietly cmake --build "$dir" --target package package_source
    )
    if [ -n "$dated" ]; then
      mkdir "$dir/dated"
      mv "$dir"/listen-address-*.tar.gz "$dir"/listen-address-*.tar.gz.sha256 "$dir/dated/"
    fi
  done
}
make_archives "$work/one" 022 UTC
# So that the files staged for the second tree's archives are newer.
sleep 1.1
make_archives "$work/elsewhere/other" 077 Asia/Tokyo -G Ninja

cd "$work"
for dir in one one/dated elsewhere/other elsewhere/other/dated; do
  printf '%s:' "$dir"
  (cd "$dir" && printf ' %s' listen-address-*.tar.gz*)
  echo
done
