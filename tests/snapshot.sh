#!/bin/sh
# SPDX-License-Identifier: MIT
#
# tests/snapshot.sh: snapshots, packed and unpacked. Two clones of a
# commit two past one that cuts 9.9.9 make archives named for it, the same
# bytes, with programs alike, and the source archive holds its VERSION. An
# edit with no git command after it stops packing until configure runs
# again, and then names the archives -dirty, and a tracked file deleted is
# left out. That source archive, unpacked where there is no git, is named
# as it was packed, packs again to the same bytes with a build tree inside
# it, and, with a file lost and one gained, packs what it holds. Prints each
# step, with this directory as . and the commit's hash as HASH.
# shellcheck disable=SC1091 # linted on its own
. "$LISTEN_ADDRESS_SOURCE/tests/init.sh"
# Commits of a fixed author and date.
commit() {
  env GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@t GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@t \
    GIT_AUTHOR_DATE=2026-01-03T00:00:00Z GIT_COMMITTER_DATE=2026-01-03T00:00:00Z \
    git -C first commit --quiet "$@"
}
# What a step printed, with this directory and the hash as the transcript
# names them.
shown() { sed "s|$PWD/||g; s|$PWD|.|g; s|${hash:-HASH}|HASH|g"; }

quietly git clone --quiet "$LISTEN_ADDRESS_SOURCE" first
sed 's/^## \[Unreleased\]$/&\n\n## [9.9.9] - 2026-01-02/' first/CHANGELOG.md >changelog
mv changelog first/CHANGELOG.md
commit -am "Release 9.9.9"
commit --allow-empty -m "One"
commit --allow-empty -m "Two"
hash=$(git -C first rev-parse --short=7 HEAD)
quietly git clone --quiet first elsewhere/second
snapshot=9.9.9-2-g$hash

# Configures and packs the tree DIR in DIR/build under the umask MASK, and
# prints what it made.
pack() {
  tree "$1" "$1/build"
  (umask "$2" && quietly cmake --build "$1/build" --target package package_source)
  printf '%s:' "$1"
  (cd "$1/build" && printf ' %s' listen-address-*.tar.gz*) | shown
  echo
}
pack first 022
pack elsewhere/second 077
for file in listen-address-$snapshot.tar.gz listen-address-$snapshot.tar.gz.sha256 \
  listen-address-$snapshot-linux-x86_64.tar.gz listen-address-$snapshot-linux-x86_64.tar.gz.sha256 \
  listen-address; do
  printf '%s: ' "$file" | shown
  same "first/build/$file" "elsewhere/second/build/$file" | shown
done
printf 'VERSION: '
tar --extract --to-stdout --file "first/build/listen-address-$snapshot.tar.gz" \
  "listen-address-$snapshot/VERSION" | shown

# An edit with no git command after it, and a tracked file deleted.
echo "// an edit" >>elsewhere/second/test.cpp
rm elsewhere/second/bench/README.md
status=0
cmake --build elsewhere/second/build --target package_source >said 2>&1 || status=$?
printf 'packed before configure: status %s: ' "$status"
grep "^package: " said | shown
rm -rf elsewhere/second/build/listen-address-*
pack elsewhere/second 022
top=listen-address-$snapshot-dirty
tar --list --file "elsewhere/second/build/$top.tar.gz" >listed
for file in test.cpp bench/README.md; do
  if grep -qx "$top/$file" listed; then echo "$file: packed"; else echo "$file: left out"; fi
done

# The -dirty source archive, unpacked where there is no git.
mkdir unpacked
tar --extract --file "elsewhere/second/build/$top.tar.gz" --directory unpacked
GIT_CEILING_DIRECTORIES=$PWD
export GIT_CEILING_DIRECTORIES
tree "unpacked/$top" "unpacked/$top/out"
printf 'unpacked, its page: '
sed -n 's/^\.TH LISTEN-ADDRESS 1 \([^ ]*\) \([^ ]*\) .*/\2 \1/p' "unpacked/$top/out/listen-address.1" | shown
quietly cmake --build "unpacked/$top/out" --target package_source
printf 'unpacked, packed again: '
same "elsewhere/second/build/$top.tar.gz" "unpacked/$top/out/$top.tar.gz" | shown
tar --list --file "unpacked/$top/out/$top.tar.gz" | sort >before
rm "unpacked/$top/CONTRIBUTING.md"
echo gained >"unpacked/$top/tests/gained.txt"
quietly cmake --build "unpacked/$top/out" --target package_source
tar --list --file "unpacked/$top/out/$top.tar.gz" | sort >after
comm -23 before after | sed "s|^$top/|lost: |"
comm -13 before after | sed "s|^$top/|gained: |"
