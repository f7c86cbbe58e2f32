#!/usr/bin/env bash
# CPU and frame time of the Orvix page while the 3-D head turns at 30 Hz, on
# an Xvfb of its own with Mesa's software GL; medians of five runs.
#   benchmarks/orvix_page.sh [build folder, default build-bench]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$root/build-bench}"
if [[ ! -x "$build/benchmarks/orvix_page/orvix_page_benchmark" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARNEL_BUILD_BENCHMARKS=ON \
    -DQUARNEL_BUILD_TESTS=OFF
  cmake --build "$build" --target orvix_page_benchmark -j 4
fi
export QT_QPA_PLATFORM=xcb
export LIBGL_ALWAYS_SOFTWARE=1
cd "$build/benchmarks/orvix_page"
"$root/scripts/with-xvfb.sh" ./orvix_page_benchmark --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_display_aggregates_only=true
