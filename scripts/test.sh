#!/usr/bin/env bash
# Installs what is missing, builds everything (benchmarks included, which
# are compiled but not run) under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the whole test suite: window tests on
# an Xvfb of the run's own (they ask for xcb themselves), the rest offscreen.
# Then builds everything again in a plain build (built, not run), and builds
# the thread-heavy test binaries under ThreadSanitizer in a build folder of
# their own and runs them. Any failure or sanitizer report fails
# the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
jobs=$(nproc)
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

build="${QUARNEL_TEST_BUILD_DIR:-$root/build-asan}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUARNEL_SANITIZE=address,undefined \
  -DQUARNEL_BUILD_BENCHMARKS=ON "${launcher[@]}"
cmake --build "$build" -j "$jobs"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:suppressions=$root/tests/asan.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp"
"$root/scripts/with-xvfb.sh" ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600

# Every target again in a plain build, as a user builds it (the default
# generator): it must link without the sanitizers' runtime. Built only: on
# two cores without a compiler cache the whole command already passes 45
# minutes with this build, and running the suite here too would add more.
plain="${QUARNEL_PLAIN_BUILD_DIR:-$root/build-plain}"
cmake -S "$root" -B "$plain" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARNEL_BUILD_BENCHMARKS=ON "${launcher[@]}"
cmake --build "$plain" -j "$jobs"

# Thread checks. Only the binaries named here are built and run: a new test
# binary joins by adding its target name.
tsan_targets=(
  vosklink_tests
  vosklink_engine_tests
  vosklink_session_tests
  vosklink_usb_tests
  vosklink_firmware_tests
  devices_tests
  orvix_tests
  zephyra_tests
  zephyra_device_tests
  hidsim_tests
  codec_tools_tests
)
tsan_build="${QUARNEL_TSAN_BUILD_DIR:-$root/build-tsan}"
cmake -S "$root" -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUARNEL_SANITIZE=thread \
  -DQUARNEL_BUILD_BENCHMARKS=OFF "${launcher[@]}"
cmake --build "$tsan_build" -j "$jobs" --target "${tsan_targets[@]}"
# A report ends the binary with exit code 66, which fails the run.
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1"
pids=()
names=()
logs="$tsan_build/tsan-logs"
mkdir -p "$logs"
for target in "${tsan_targets[@]}"; do
  binary=$(find "$tsan_build/tests" -type f -name "$target" -perm -u+x | head -n 1)
  if [[ -z "$binary" ]]; then
    echo "ThreadSanitizer: no binary for $target" >&2
    exit 1
  fi
  # Each binary runs in its own folder, like ctest runs it.
  (cd "$(dirname "$binary")" && "$binary" >"$logs/$target.log" 2>&1) &
  pids+=("$!")
  names+=("$target")
  # At most as many binaries at once as there are cores.
  if (( ${#pids[@]} >= jobs )); then
    wait "${pids[0]}" || { echo "ThreadSanitizer: ${names[0]} failed" >&2; tail -n 80 "$logs/${names[0]}.log" >&2; exit 1; }
    pids=("${pids[@]:1}")
    names=("${names[@]:1}")
  fi
done
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || { echo "ThreadSanitizer: ${names[$i]} failed" >&2; tail -n 80 "$logs/${names[$i]}.log" >&2; exit 1; }
done
echo "ThreadSanitizer: ${#tsan_targets[@]} binaries passed"

# The Debian package, unpacked and started, and the installed libraries
# used by a project outside the tree.
"$root/scripts/package-test.sh"
