#!/usr/bin/env bash
# The bootstrap run by a user who is not root, once root has built the
# libraries: it must name root's prefix and write nothing, neither in the
# user's home nor in the shared folder.
#   usage: bootstrap_as_user.sh SOURCE_DIR
# Needs root to become another user; without root powers it says so and
# skips (exit 77), unless CI is set, where a skip would hide a lost test.
set -euo pipefail
src=$1
skip() {
  if [ -n "${CI:-}" ]; then echo "FAIL: $*" >&2; exit 1; fi
  echo "SKIPPED: $*"; exit 77
}
[ "$(id -u)" -eq 0 ] || skip "not root: cannot run the bootstrap as another user"
command -v setpriv >/dev/null || skip "no setpriv"
deps=/var/cache/q9launcher-deps
[ -d "$deps/prefix" ] || skip "root has not built the libraries in $deps"

# The user who is not root may not enter the checkout (a clone in a fresh
# `mktemp -d` folder, mode 0700): the bootstrap and the files it reads
# (its patches and package lists) are copied for it into a folder of the
# test's own under /tmp, which every user can enter, as is its home.
base=$(mktemp -d /tmp/q9bootstrap-user.XXXXXX)
trap 'rm -rf "$base"' EXIT
chmod 755 "$base"
tools=$base/tools
mkdir -p "$tools"
cp "$src"/tools/bootstrap.sh "$src"/tools/*.patch "$tools"/
cp -r "$src"/tools/packages "$tools"/
chmod -R a+rX "$tools"
home=$base/home
mkdir "$home"
chown nobody: "$home"
listing() { find "$1" -printf '%y %m %s %T@ %p\n' | sort; }
before=$(listing "$deps")

out=$(HOME=$home XDG_CACHE_HOME= setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env \
        env HOME="$home" bash "$tools/bootstrap.sh" --print-prefix 2>&1) || {
  echo "the bootstrap failed as a user who is not root:" >&2; echo "$out" >&2; exit 1; }
last=$(tail -n 1 <<<"$out")
[ "$last" = "$deps/prefix" ] || { echo "it named \"$last\", not $deps/prefix:" >&2; echo "$out" >&2; exit 1; }
[ -z "$(ls -A "$home")" ] || { echo "it wrote into the user's home:" >&2; listing "$home" >&2; exit 1; }
[ "$before" = "$(listing "$deps")" ] || { echo "it changed $deps" >&2; exit 1; }
echo "the bootstrap as nobody named $last and wrote nothing"

# Where root has built nothing (an empty folder mounted over the shared one,
# in a mount namespace of this test's own), the user's copy goes into the
# user's cache folder, which they can write.
command -v unshare >/dev/null || skip "no unshare"
empty=$base/empty
mkdir "$empty"
where=$(unshare -m bash -c "mount --bind '$empty' '$deps' && \
  setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env env HOME='$home' \
  bash '$tools/bootstrap.sh' --where" 2>&1) || skip "cannot mount in a namespace of its own: $where"
[ "$where" = "$home/.cache/q9launcher-deps" ] || { echo "without root's libraries it chose \"$where\"" >&2; exit 1; }
echo "without root's libraries it chose the user's own $where"
