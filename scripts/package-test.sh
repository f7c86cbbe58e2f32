#!/usr/bin/env bash
# Builds the Debian package in a plain build folder of its own and checks
# what a user and a packager get: lintian finds no error, the desktop entry
# validates, a CMake project outside the tree links the installed libraries,
# and the unpacked program opens its window with the resources it looks up
# beside itself.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# Inner step, on an X server of its own: start the unpacked program.
if [[ "${1:-}" == "--run-unpacked" ]]; then
  unpacked=$2
  home=$3
  multiarch=$(gcc -print-multiarch)
  mkdir -p "$home/runtime"
  chmod 700 "$home/runtime"
  HOME="$home" XDG_RUNTIME_DIR="$home/runtime" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
    LD_LIBRARY_PATH="$unpacked/usr/lib/$multiarch" QT_QPA_PLATFORM=xcb \
    "$unpacked/usr/bin/Quarnel" >"$home/program.out" 2>&1 &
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
  [[ $status -eq 0 ]] || echo "package: the unpacked program showed no window" >&2
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  log=$(find "$home/data" -type f -path '*Logs*' -print 2>/dev/null | head -n 1)
  expected="Resources registered from $unpacked/usr/share/quarnel/models.rcc"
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
rm -f "$build"/quarnel_*.deb
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/quarnel_*.deb)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch/root"
echo "package: $(basename "$deb"), $(find "$scratch/root" -type f | wc -l) files"

desktop-file-validate "$scratch/root/usr/share/applications/quarnel.desktop"

lintian_out=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges' || true)
[[ -n "$lintian_out" ]] && echo "$lintian_out"
if grep -q '^E:' <<<"$lintian_out"; then
  echo "package: lintian reports errors" >&2
  exit 1
fi

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
cmake -S "$root/packaging/consumer-test" -B "$scratch/client" -G Ninja -DCMAKE_PREFIX_PATH="$scratch/prefix"
cmake --build "$scratch/client"
"$scratch/client/client"

"$root/scripts/with-xvfb.sh" "$0" --run-unpacked "$scratch/root" "$scratch/home"
echo "package: passed"
