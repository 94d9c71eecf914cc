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

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
chown nobody: "$home"
listing() { find "$1" -printf '%y %m %s %T@ %p\n' | sort; }
before=$(listing "$deps")

out=$(HOME=$home XDG_CACHE_HOME= setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env \
        env HOME="$home" bash "$src/tools/bootstrap.sh" --print-prefix 2>&1) || {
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
empty=$(mktemp -d)
trap 'rm -rf "$home" "$empty"' EXIT
where=$(unshare -m bash -c "mount --bind '$empty' '$deps' && \
  setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env env HOME='$home' \
  bash '$src/tools/bootstrap.sh' --where" 2>&1) || skip "cannot mount in a namespace of its own: $where"
[ "$where" = "$home/.cache/q9launcher-deps" ] || { echo "without root's libraries it chose \"$where\"" >&2; exit 1; }
echo "without root's libraries it chose the user's own $where"
