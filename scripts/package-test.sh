#!/usr/bin/env bash
# Builds the Debian packages in a plain build folder of their own and checks
# what a user and a packager get: each package is lintian-clean (no error, no
# warning), the desktop entry validates, the program installed with what its
# Depends name opens its window with the resources it looks up beside itself,
# and a CMake project outside the tree builds and runs against the installed
# runtime and development packages alone.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# Inner step, on an X server of its own: start the installed program.
if [[ "${1:-}" == "--run-installed" ]]; then
  installed=$2
  home=$3
  multiarch=$(gcc -print-multiarch)
  mkdir -p "$home/runtime"
  chmod 700 "$home/runtime"
  HOME="$home" XDG_RUNTIME_DIR="$home/runtime" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
    LD_LIBRARY_PATH="$installed/usr/lib/$multiarch" QT_QPA_PLATFORM=xcb \
    "$installed/usr/bin/Quarnel" >"$home/program.out" 2>&1 &
  pid=$!
  status=1
  # Up to two minutes for the first window; a program that ended has none.
  for _ in $(seq 240); do
    kill -0 "$pid" 2>/dev/null || break
    if xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; then
      status=0
      break
    fi
    sleep 0.5
  done
  [[ $status -eq 0 ]] || echo "package: the installed program showed no window" >&2
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  log=$(find "$home/data" -type f -path '*Logs*' -print 2>/dev/null | head -n 1)
  expected="Resources registered from $installed/usr/share/quarnel/models.rcc"
  if [[ -z "$log" ]] || ! grep -qF "$expected" "$log"; then
    echo "package: the log does not say \"$expected\"" >&2
    [[ -n "$log" ]] && cat "$log" >&2
    cat "$home/program.out" >&2
    status=1
  fi
  exit "$status"
fi

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
build="${QUARNEL_PACKAGE_BUILD_DIR:-$root/build-pkg}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARNEL_BUILD_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr "${launcher[@]}"
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB)

# The packages the README promises, by name.
declare -A deb_of=()
for deb in "$build"/*.deb; do
  deb_of[$(dpkg-deb --field "$deb" Package)]=$deb
done
packages=(quarnel libvosklink2 libvoskbridge1 libvosklink-dev libvoskbridge-dev)
for package in "${packages[@]}"; do
  [[ -n "${deb_of[$package]:-}" ]] || { echo "package: $package was not built" >&2; exit 1; }
done
if (( ${#deb_of[@]} != ${#packages[@]} )); then
  echo "package: unexpected packages: ${!deb_of[*]}" >&2
  exit 1
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# One lintian run for all (it starts slowly), reported per package.
lintian_status=0
lintian --fail-on error,warning --tag-display-limit 0 "${deb_of[@]}" >"$scratch/lintian.out" 2>&1 \
  || lintian_status=$?
for package in "${packages[@]}"; do
  tags=$(grep "^[A-Z]: $package: " "$scratch/lintian.out" | sed 's/^/  /' || true)
  echo "lintian: $(basename "${deb_of[$package]}"): ${tags:+$'\n'}${tags:-clean}"
done
if (( lintian_status != 0 )); then
  # Whatever lintian said beside its tags.
  grep -vE "^[A-Z]: [a-z0-9.+-]+: |running with root privileges" "$scratch/lintian.out" >&2 || true
  echo "package: lintian reports errors or warnings" >&2
  exit 1
fi

# Prints the given packages and, following their Depends, every package
# built here that they need.
closure() {
  local -A seen=()
  local -a todo=("$@")
  local package relation
  while (( ${#todo[@]} )); do
    package=${todo[0]}
    todo=("${todo[@]:1}")
    [[ -z "${seen[$package]:-}" ]] || continue
    seen[$package]=1
    for relation in $(dpkg-deb --field "${deb_of[$package]}" Depends | tr ',|' '\n\n' | sed 's/(.*//'); do
      [[ -z "${deb_of[$relation]:-}" ]] || todo+=("$relation")
    done
  done
  printf '%s\n' "${!seen[@]}"
}

# Installs the packages with dpkg into a root of their own. The database
# starts as this machine's (with empty file lists), so the packages from
# Debian count as installed, and dpkg checks every relation, versions
# included; a package of ours that a Depends does not name is not there at
# all. Maintainer scripts run outside the root with DPKG_ROOT set, which the
# program's scripts take as "not this machine's udev".
install_into() {
  local target=$1 package list
  shift
  local admin="$target/var/lib/dpkg"
  local -a debs=()
  mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
  cp /var/lib/dpkg/status "$admin/status"
  : >"$admin/available"
  for list in /var/lib/dpkg/info/*.list; do
    : >"$admin/info/${list##*/}"
  done
  for package in "$@"; do
    debs+=("${deb_of[$package]}")
  done
  if ! dpkg --root="$target" --force-not-root --force-script-chrootless --no-triggers --log=/dev/null \
      --install "${debs[@]}" >"$target.log" 2>&1; then
    cat "$target.log" >&2
    echo "package: dpkg could not install $*" >&2
    exit 1
  fi
  echo "package: installed $* into $(find "$target" -path "$admin" -prune -o -type f -print | wc -l) files"
}

mapfile -t program_set < <(closure quarnel)
if [[ " ${program_set[*]} " == *"-dev "* ]]; then
  echo "package: the program pulls in a development package: ${program_set[*]}" >&2
  exit 1
fi
install_into "$scratch/program" "${program_set[@]}"
desktop-file-validate "$scratch/program/usr/share/applications/quarnel.desktop"
"$root/scripts/with-xvfb.sh" "$0" --run-installed "$scratch/program" "$scratch/home"

# The bridge's development files are all a client of both libraries installs:
# its headers include VoskLink's and its CMake config finds VoskLink.
mapfile -t development_set < <(closure libvoskbridge-dev)
install_into "$scratch/development" "${development_set[@]}"
cmake -S "$root/packaging/consumer-test" -B "$scratch/client" -G Ninja \
  -DCMAKE_PREFIX_PATH="$scratch/development/usr" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
for found in VoskLink_DIR VoskBridge_DIR; do
  if ! grep -q "^$found:PATH=$scratch/development/" "$scratch/client/CMakeCache.txt"; then
    echo "package: the client found $(grep "^$found:" "$scratch/client/CMakeCache.txt") outside the installed packages" >&2
    exit 1
  fi
done
cmake --build "$scratch/client"
"$scratch/client/client"
echo "package: passed"
