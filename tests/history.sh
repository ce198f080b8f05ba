#!/bin/sh
# SPDX-License-Identifier: MIT
#
# Makes, in the current directory, the git trees that the version rows
# name, from a history of fixed contents, names and dates, so that its
# commits have fixed hashes: release, the commit that cuts 1.2.3; past,
# two commits past it, the second adding release/commit, which git archive
# fills in; shallow and shallow-release, clones of depth 1 of each;
# untracked, the release with a file git does not track; edited, the
# release with a tracked file changed; exported, what git archive makes of
# past.
set -eu
git_at_fixed_time() {
  env GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@t GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@t \
    GIT_AUTHOR_DATE=2026-01-02T00:00:00Z GIT_COMMITTER_DATE=2026-01-02T00:00:00Z \
    git -c init.defaultBranch=main -c protocol.file.allow=always "$@"
}
mkdir past
printf '# Changelog\n\n## [Unreleased]\n\n## [1.2.3] - 2026-01-02\n' >past/CHANGELOG.md
echo one >past/a.txt
git_at_fixed_time -C past init --quiet
git_at_fixed_time -C past add CHANGELOG.md a.txt
git_at_fixed_time -C past commit --quiet -m "Release 1.2.3"
for tree in release untracked edited; do
  git_at_fixed_time clone --quiet past $tree
done
echo two >past/a.txt
git_at_fixed_time -C past commit --quiet -am "A change since the release"
mkdir past/release
# shellcheck disable=SC2016 # git's placeholder, not sh's
printf '%s\n' '$Format:%H %cs$' >past/release/commit
printf '%s\n' 'release/commit export-subst' >past/.gitattributes
git_at_fixed_time -C past add release/commit .gitattributes
git_at_fixed_time -C past commit --quiet -m "Another"
git_at_fixed_time clone --quiet --depth 1 "file://$PWD/past" shallow
git_at_fixed_time clone --quiet --depth 1 "file://$PWD/release" shallow-release
mkdir exported
git_at_fixed_time -C past archive --format=tar HEAD | tar -x -C exported
echo "not a change" >untracked/untracked.txt
echo edited >edited/a.txt
