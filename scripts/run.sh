#!/usr/bin/env bash
# Installs what is missing, builds Quarnel (no sanitizers) and starts it,
# under Xvfb when there is no display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

# As root, let desktop users open the headsets (uaccess); udev may be absent.
if [[ $(id -u) -eq 0 ]]; then
  if install -D -m 0644 "$root/packaging/udev/70-quarnel.rules" /etc/udev/rules.d/70-quarnel.rules; then
    if command -v udevadm >/dev/null 2>&1; then
      udevadm control --reload-rules 2>/dev/null || true
      udevadm trigger --action=change --subsystem-match=hidraw 2>/dev/null || true
    fi
  else
    echo "warning: could not install the udev rules" >&2
  fi
fi

build="$root/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target Quarnel
program=("$build/presentation/Quarnel" "$@")
# QUARNEL_HIDSIM (e.g. "zephyra-dongle:4b18") runs against simulated HID devices.
if [[ -n "${QUARNEL_HIDSIM:-}" ]]; then
  cmake --build "$build" --target hidsim_preload
  program=(env "LD_PRELOAD=$build/tests/hidsim/libhidsim_preload.so${LD_PRELOAD:+:$LD_PRELOAD}" "${program[@]}")
fi
# Without a display (a headless machine, a remote shell) the program gets an
# X server of its own; it runs, unseen, until it is interrupted.
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display: running Quarnel under xvfb-run" >&2
  exec xvfb-run --auto-servernum --server-args="-screen 0 1600x1000x24 -nolisten tcp" "${program[@]}"
fi
exec "${program[@]}"
