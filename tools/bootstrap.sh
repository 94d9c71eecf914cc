#!/usr/bin/env bash
# Installs everything the launcher's build and tests need on a fresh Debian 12
# machine, and nothing else. Idempotent: a second run only checks and leaves.
#
#  1. Debian packages (only the missing ones; `apt-get update` first when any is).
#  2. SDL3 and libchdr, built from Debian 13 source packages into a cached prefix
#     outside the repository. A stamp written last marks a finished build, so an
#     interrupted run starts over. libchdr's stamp names a digest of its recipe
#     and patches, so a changed patch is built again on a machine that already
#     has the library. The patched libchdr source stays in $prefix/src/libchdr
#     for the fuzz tree, which builds an instrumented copy of it.
#
# Where the libraries go (Q9_DEPS, when not set): root builds them into
# /var/cache/q9launcher-deps. A user who is not root uses that folder as it is
# when root has finished it there (it only reads it), and otherwise builds a
# copy of their own in ${XDG_CACHE_HOME:-~/.cache}/q9launcher-deps; Debian's
# packages are installed through sudo. Nothing else is written outside that
# folder.
#
# Prints the prefix on its last line when run with --print-prefix. With
# --where it only prints the folder it would use, and does nothing else.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
print_prefix=0
[ "${1:-}" = "--print-prefix" ] && print_prefix=1

log() { echo "bootstrap: $*" >&2; }

# Our libchdr patches, applied in this order. Their digest names the stamps.
recipe_version=2
chdr_patches=("$here/libchdr-self-reference.patch" "$here/libchdr-damaged-input.patch")
chdr_key=$( { echo "libchdr recipe 3"; cat "${chdr_patches[@]}"; } | sha256sum | cut -c1-16)
stamp_name=".q9-deps-$recipe_version-$chdr_key.stamp"

system_deps=/var/cache/q9launcher-deps
if [ -z "${Q9_DEPS:-}" ]; then
  if [ "$(id -u)" -eq 0 ] || [ -f "$system_deps/prefix/$stamp_name" ]; then
    Q9_DEPS=$system_deps
  else
    Q9_DEPS=${XDG_CACHE_HOME:-$HOME/.cache}/q9launcher-deps
  fi
fi
prefix="$Q9_DEPS/prefix"
if [ "${1:-}" = "--where" ]; then
  echo "$Q9_DEPS"
  exit 0
fi

# ---------------------------------------------------------------- packages
packages=(
  # build tools and libraries
  build-essential cmake ninja-build pkg-config ccache clang libclang-rt-14-dev mold
  zlib1g-dev libzstd-dev liblzma-dev libstb-dev libxxhash-dev libsndfile1-dev libdbus-1-dev
  libgtest-dev libgmock-dev libbenchmark-dev fonts-liberation2 fonts-dejavu-core glslang-tools
  # SDL3's build dependencies
  libx11-dev libxext-dev libxcursor-dev libxi-dev libxrandr-dev libxss-dev libxfixes-dev
  libwayland-dev wayland-protocols libxkbcommon-dev libegl-dev libgl-dev libgles-dev libudev-dev
  libasound2-dev libpulse-dev libvulkan-dev xz-utils patch dpkg-dev ca-certificates debian-archive-keyring
  # test tools
  xvfb xauth mesa-vulkan-drivers libvulkan1 xorriso mame-tools imagemagick pngcheck ffmpeg
  python3 python3-pil zip unzip openssl openssh-client xdotool
)
# Further packages that single subsystems' tests or benchmarks need, one per line.
for f in "$here"/packages/*.txt; do
  [ -e "$f" ] || continue
  while read -r p _; do
    case "$p" in ''|'#'*) continue ;; esac
    packages+=("$p")
  done < "$f"
done

missing=()
while read -r name status; do
  [ "$status" = "installed" ] || missing+=("$name")
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null || true)
# dpkg-query says nothing at all of packages it has never heard of.
known=$(dpkg-query -W -f='${Package}\n' "${packages[@]}" 2>/dev/null || true)
for p in "${packages[@]}"; do
  grep -qx -- "$p" <<<"$known" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  log "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  sudo_cmd=""
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { log "cannot install packages: not root, and sudo is not installed"; exit 1; }
    sudo_cmd="sudo"
  fi
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# ---------------------------------------------------------------- SDL3 and libchdr
stamp="$prefix/$stamp_name"
if [ -f "$stamp" ]; then
  [ $print_prefix -eq 1 ] && echo "$prefix"
  exit 0
fi
mkdir -p "$Q9_DEPS" 2>/dev/null && [ -w "$Q9_DEPS" ] || {
  log "cannot write $Q9_DEPS: set Q9_DEPS to a folder of your own"; exit 1; }

sdl_orig=libsdl3_3.2.10+ds.orig.tar.xz
sdl_orig_sha=dede2b1f08d2a7c6c5ec558258de75c846c5e3ea5e5687f8b2f9d896c8467335
sdl_deb=libsdl3_3.2.10+ds-1.debian.tar.xz
sdl_deb_sha=455d6dd4e8bfbe44edb963064534d5bfbe005f1574b260c770f3af49df31b80a
chdr_orig=libchdr_0.0~git20240929.aaca599+dfsg.orig.tar.xz
chdr_orig_sha=1624a065159acab258641de08209c4940b9b60049508b9eea35da94c8272c971

work="$Q9_DEPS/work"
dl="$Q9_DEPS/downloads"
mkdir -p "$work" "$dl"

have_file() { [ -f "$dl/$1" ] && echo "$2  $dl/$1" | sha256sum -c --status; }

if ! have_file "$sdl_orig" "$sdl_orig_sha" || ! have_file "$chdr_orig" "$chdr_orig_sha"; then
  # A private apt configuration: the system's own sources stay untouched.
  apt_dir="$Q9_DEPS/apt"
  mkdir -p "$apt_dir/sources.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  cat > "$apt_dir/trixie.sources" <<SRC
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  apt_opts=(-o "Dir::Etc::sourcelist=$apt_dir/trixie.sources" -o "Dir::Etc::sourceparts=$apt_dir/sources.d"
            -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o "APT::Sandbox::User=root")
  log "fetching the SDL3 and libchdr source packages"
  apt-get "${apt_opts[@]}" update -qq
  # The mirror may refuse a small file of a source package while the rest
  # arrives: each file is judged by its pinned digest below, not by apt's status.
  (cd "$dl" && apt-get "${apt_opts[@]}" source --download-only libsdl3 libchdr >/dev/null 2>&1) || true
fi
have_file "$sdl_orig" "$sdl_orig_sha" || { log "no good $sdl_orig"; exit 1; }
have_file "$chdr_orig" "$chdr_orig_sha" || { log "no good $chdr_orig"; exit 1; }

jobs=$(nproc)
mkdir -p "$prefix"

# Each library installs straight into the final prefix (the CMake package
# files embed it) and gets its own stamp once installed.
if [ ! -f "$prefix/.sdl3.stamp" ]; then
  log "building SDL3 into $prefix"
  rm -rf "$work/sdl"
  mkdir -p "$work/sdl"
  tar -xf "$dl/$sdl_orig" -C "$work/sdl" --strip-components=1
  if have_file "$sdl_deb" "$sdl_deb_sha"; then
    tar -xf "$dl/$sdl_deb" -C "$work/sdl"
    if [ -f "$work/sdl/debian/patches/series" ]; then
      while read -r p _; do
        case "$p" in ''|'#'*) continue ;; esac
        patch -d "$work/sdl" -p1 -s < "$work/sdl/debian/patches/$p"
      done < "$work/sdl/debian/patches/series"
    fi
  else
    log "warning: $sdl_deb did not arrive; building SDL3 without Debian's patches"
  fi
  cmake -S "$work/sdl" -B "$work/sdl/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
    -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TESTS=OFF -DSDL_TEST_LIBRARY=OFF -DSDL_EXAMPLES=OFF \
    -DSDL_X11=ON -DSDL_WAYLAND=ON -DSDL_WAYLAND_LIBDECOR=OFF -DSDL_OFFSCREEN=ON -DSDL_DUMMYVIDEO=ON \
    -DSDL_VULKAN=ON -DSDL_GPU=ON -DSDL_DBUS=ON -DSDL_LIBUDEV=ON -DSDL_HIDAPI=ON \
    -DSDL_ALSA=ON -DSDL_PULSEAUDIO=ON -DSDL_CAMERA=OFF -DSDL_IBUS=OFF -DSDL_PIPEWIRE=OFF -DSDL_JACK=OFF \
    >"$work/sdl-configure.log" 2>&1 || { tail -40 "$work/sdl-configure.log" >&2; exit 1; }
  cmake --build "$work/sdl/build" -j "$jobs" >"$work/sdl-build.log" 2>&1 || { tail -40 "$work/sdl-build.log" >&2; exit 1; }
  cmake --install "$work/sdl/build" >/dev/null
  touch "$prefix/.sdl3.stamp"
fi

# libchdr: the +dfsg tarball dropped its bundled zstd and zlib, but its
# CMakeLists still refers to them: link the system's instead, skip its tests,
# and build it shared only (its static install brings a liblzma.a of its own).
# Our patches bound self-referencing hunks and make damaged images fail
# cleanly (see each patch's head). The install goes through a staging folder
# and replaces each file by a new one, so programs running against the old
# library keep their mapping intact.
if [ ! -f "$prefix/.chdr-$chdr_key.stamp" ]; then
  log "building libchdr into $prefix"
  rm -rf "$work/chdr"
  mkdir -p "$work/chdr"
  tar -xf "$dl/$chdr_orig" -C "$work/chdr" --strip-components=1
  for p in "${chdr_patches[@]}"; do
    patch -d "$work/chdr" -p1 -s < "$p"
  done
  sed -i \
    -e 's|^add_subdirectory(deps/zstd-1.5.6/build/cmake EXCLUDE_FROM_ALL)|find_package(PkgConfig REQUIRED)\npkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)|' \
    -e 's|^list(APPEND CHDR_LIBS libzstd_static)|list(APPEND CHDR_LIBS PkgConfig::ZSTD)|' \
    -e 's|^add_subdirectory(tests)|# tests skipped|' \
    "$work/chdr/CMakeLists.txt"
  # The patched source, before anything is built in it, for the fuzz tree.
  rm -rf "$prefix/src/libchdr.new"
  mkdir -p "$prefix/src"
  cp -a "$work/chdr" "$prefix/src/libchdr.new"
  cmake -S "$work/chdr" -B "$work/chdr/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_SHARED_LIBS=ON -DINSTALL_STATIC_LIBS=OFF -DWITH_SYSTEM_ZLIB=ON \
    >"$work/chdr-configure.log" 2>&1 || { tail -40 "$work/chdr-configure.log" >&2; exit 1; }
  cmake --build "$work/chdr/build" -j "$jobs" --target chdr >"$work/chdr-build.log" 2>&1 || {
    tail -40 "$work/chdr-build.log" >&2; exit 1; }
  DESTDIR="$work/chdr/stage" cmake --install "$work/chdr/build" >/dev/null
  # Its headers include <libchdr/...>: the .pc must name the prefix's include folder.
  sed -i "s|^includedir=.*|includedir=$prefix/include|" "$work/chdr/stage$prefix/lib/pkgconfig/libchdr.pc"
  cp -a --remove-destination "$work/chdr/stage$prefix/." "$prefix/"
  rm -rf "$prefix/src/libchdr"
  mv "$prefix/src/libchdr.new" "$prefix/src/libchdr"
  # Stamps of other patch sets no longer describe what is installed.
  rm -f "$prefix"/.chdr-????????????????.stamp "$prefix"/.q9-deps-*-????????????????.stamp
  touch "$prefix/.chdr-$chdr_key.stamp"
fi

rm -rf "$work"
touch "$stamp"
log "dependencies ready in $prefix"
[ $print_prefix -eq 1 ] && echo "$prefix"
exit 0
