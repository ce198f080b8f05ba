#!/bin/sh
# SPDX-License-Identifier: MIT
#
# tests/clone.sh: a clone of the source tree, with a file that git does
# not track and a build tree of its own inside it, packs neither in its
# source archive. Prints how the archive's files stand to the tracked
# files and VERSION, and which of the clone's files it leaves out.
# shellcheck disable=SC1091 # linted on its own
. "$LISTEN_ADDRESS_SOURCE/tests/init.sh"
quietly git clone --quiet "$LISTEN_ADDRESS_SOURCE" clone
echo "not for release" >clone/untracked.txt
tree clone clone/build
quietly cmake --build clone/build --target package_source
# The clone has no uncommitted change, so it may name another snapshot.
for archive in clone/build/listen-address-*.tar.gz; do
  case $archive in *-linux-*) ;; *) source=$archive ;; esac
done
tar --list --file "$source" | sed -n 's|^[^/]*/||; /[^/]$/p' | sort >packed
{ git -C clone -c core.quotePath=false ls-files && echo VERSION; } | sort >tracked
(cd clone && find . -path ./.git -prune -o -type f -print) | sed 's|^\./||' | sort >present
if cmp -s tracked packed; then
  echo "packed: the tracked files and VERSION"
else
  diff tracked packed | sed 's/^/packed: /'
fi
echo "left out: $(comm -23 present packed | sed 's|^build/.*|the build tree|' | uniq | paste -sd , | sed 's/,/, /g')"
