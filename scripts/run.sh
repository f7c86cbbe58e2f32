#!/usr/bin/env bash
# Installs what is missing, builds Quarnel (no sanitizers) and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="$root/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target Quarnel
exec "$build/presentation/Quarnel" "$@"
