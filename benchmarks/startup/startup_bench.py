#!/usr/bin/env python3
"""Start-up and idle cost of the plain (unsanitized) build of Quarnel.

Builds the program as scripts/run.sh does, then on an Xvfb of its own:
  - the median time from process start to the first frame the main window
    renders (Qt's own render-loop timing lines mark the frame),
  - resident memory and CPU use once the program has been idle for 30 s,
    measured over the following 30 s (device polls and the publish timer
    included),
once with no headset (the simulated Zephyra) and once with a Zephyra on the
simulated HID bus (QUARNEL_HIDSIM). Update checks go to a closed port on
this machine. Not part of the test command:

    benchmarks/startup/startup_bench.py [--runs N] [--idle S] [--build DIR]
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
TARGETS = {"first_frame_s": 1.5, "rss_mb": 150.0, "cpu_percent": 1.0}


def build(build_dir):
    subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo"],
                   check=True, stdout=subprocess.DEVNULL)
    jobs = str(min(4, os.cpu_count() or 1))
    subprocess.run(["cmake", "--build", build_dir, "-j", jobs, "--target", "Quarnel", "hidsim_preload"], check=True,
                   stdout=subprocess.DEVNULL)


def private_home():
    home = tempfile.mkdtemp(prefix="quarnel-bench-")
    for folder in ("tmp", "config/Tessaly", "data", "cache"):
        os.makedirs(os.path.join(home, folder), exist_ok=True)
    closed = "https://127.0.0.1:1"
    with open(os.path.join(home, "config/Tessaly/Quarnel.conf"), "w") as settings:
        settings.write("[updates]\nappHost=%s\nlumoraHost=%s\nzephyraHost=%s\n" % (closed, closed, closed))
    env = dict(os.environ)
    env.update({
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_CACHE_HOME": os.path.join(home, "cache"),
        "TMPDIR": os.path.join(home, "tmp"),  # the single-instance keys
        "QT_QPA_PLATFORM": "xcb",
        "QT_LOGGING_RULES": "qt.scenegraph.time.renderloop.debug=true",
    })
    env.pop("QUARNEL_HIDSIM", None)
    return home, env


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def rss_mb(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


def one_run(program, env, idle_s):
    """Seconds to the first frame; with idle_s, also (RSS MB, CPU %)."""
    start = time.monotonic()
    process = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    first_frame = threading.Event()
    frame_at = [None]

    def read_errors():
        for line in process.stderr:
            if frame_at[0] is None and "Frame rendered" in line:
                frame_at[0] = time.monotonic() - start
                first_frame.set()

    reader = threading.Thread(target=read_errors, daemon=True)
    reader.start()
    try:
        if not first_frame.wait(60):
            raise RuntimeError("no frame within 60 s")
        idle = None
        if idle_s:
            time.sleep(idle_s)  # settle: the bus, the polls and the publish timer run on
            cpu_before, at_before = cpu_seconds(process.pid), time.monotonic()
            time.sleep(idle_s)
            cpu = (cpu_seconds(process.pid) - cpu_before) / (time.monotonic() - at_before) * 100.0
            idle = (rss_mb(process.pid), cpu)
        return frame_at[0], idle
    finally:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        reader.join(5)


def measure(name, program, env, runs, idle_s):
    frames = [one_run(program, env, 0)[0] for _ in range(runs)]
    frame, (rss, cpu) = one_run(program, env, idle_s)
    frames.append(frame)
    result = {"first_frame_s": statistics.median(frames), "rss_mb": rss, "cpu_percent": cpu}
    print("%-22s first frame median %.3f s (%d runs, min %.3f, max %.3f); after %d s idle: %.1f MB resident, "
          "%.2f %% of a core" % (name, result["first_frame_s"], len(frames), min(frames), max(frames), idle_s,
                                 rss, cpu))
    for key, limit in TARGETS.items():
        if result[key] > limit:
            print("  above the target for %s: %.3f > %.3f" % (key, result[key], limit))
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, default=7, help="starts for the first-frame median")
    parser.add_argument("--idle", type=int, default=30, help="seconds of idle before and while measuring")
    parser.add_argument("--build", default=os.path.join(ROOT, "build"), help="the plain build folder")
    parser.add_argument("--no-build", action="store_true", help="use the build folder as it is")
    args = parser.parse_args()

    # On an X server of its own.
    if os.environ.get("QUARNEL_XVFB_DISPLAY") != os.environ.get("DISPLAY") or not os.environ.get("DISPLAY"):
        script = os.path.join(ROOT, "scripts", "with-xvfb.sh")
        os.execv(script, [script, sys.executable, os.path.abspath(__file__)] + sys.argv[1:])

    if not args.no_build:
        build(args.build)
    program = os.path.join(args.build, "presentation", "Quarnel")
    preload = os.path.join(args.build, "tests", "hidsim", "libhidsim_preload.so")

    homes = []
    try:
        home, env = private_home()
        homes.append(home)
        measure("simulated Zephyra", program, env, args.runs - 1, args.idle)

        home, env = private_home()
        homes.append(home)
        env["LD_PRELOAD"] = preload + (":" + env["LD_PRELOAD"] if env.get("LD_PRELOAD") else "")
        env["QUARNEL_HIDSIM"] = "zephyra-headset"
        measure("QUARNEL_HIDSIM Zephyra", program, env, args.runs - 1, args.idle)
    finally:
        for home in homes:
            shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
