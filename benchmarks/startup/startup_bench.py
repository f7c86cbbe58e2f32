#!/usr/bin/env python3
"""Start-up time, memory and idle CPU of the plain (unsanitized) build of Quarnel.

Builds the program as scripts/run.sh does (and a blank Qt Quick window to
measure it against), then on an Xvfb of its own:
  - the median time from process start to the first frame the main window
    renders (Qt's own render-loop timing lines mark the frame), and the
    memory and idle CPU of one start with a Zephyra on the simulated HID bus
    (QUARNEL_HIDSIM);
  - the footprint, medians of several rounds, each round starting one after
    the other:
      a blank Qt Quick window of the main window's size and flags;
      Quarnel with no headset (the simulated Zephyra): its resident and
      anonymous memory above the blank window's and its idle CPU; then the
      same after the Orvix page has been shown once and left again (clicks
      on "PROFILE" and the device selector);
      Quarnel with a hardware Orvix on the codec double (the usbsim preload,
      QUARNEL_USBSIM=orvix, and the hidsim preload with no HID device), the
      head at rest: its idle CPU, leaving out the double's own thread.
Idle figures are taken over --idle seconds after --idle seconds of settling.
The footprint starts find the caches (compiled QML, shaders) as every start
after the first does: a first round fills them and is not counted; --cold
starts every program with empty caches instead. Update checks go to a closed
port on this machine. Not part of the test command:

    benchmarks/startup/startup_bench.py [--runs N] [--rounds M] [--idle S] [--cold] [--build DIR]
    benchmarks/startup/startup_bench.py --no-build --program OTHER/Quarnel   # an earlier build, same yardstick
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
FIRST_FRAME_TARGET_S = 1.5
# Footprint targets, against the blank window measured in the same round.
EXTRA_RSS_TARGET_MB = 30.0
AFTER_ORVIX_TARGET_MB = 10.0  # above the extra before the Orvix page was shown
SIMULATED_CPU_TARGET = 0.3  # % of a core
HARDWARE_ORVIX_CPU_TARGET = 1.5
# Threads of the simulated headsets: their work stands for the headset's.
DOUBLE_THREAD_PREFIXES = ("usbsim", "hidsim")

# Where the device selector's controls are in the 1280 x 720 window.
PROFILE_BUTTON = (1127, 20)
SELECTOR_ENTRY = {"zephyra": (1175, 98), "orvix": (1175, 220)}


def build(build_dir):
    subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                    "-DQUARNEL_BUILD_BENCHMARKS=ON"], check=True, stdout=subprocess.DEVNULL)
    jobs = str(min(4, os.cpu_count() or 1))
    subprocess.run(["cmake", "--build", build_dir, "-j", jobs, "--target", "Quarnel", "blank_window", "hidsim_preload",
                    "usbsim_preload"], check=True, stdout=subprocess.DEVNULL)


def private_home(cache=None):
    """A home of its own; `cache` as the cache folder when given (kept by the caller)."""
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
        "XDG_CACHE_HOME": cache or os.path.join(home, "cache"),
        "TMPDIR": os.path.join(home, "tmp"),  # the single-instance keys
        "QT_QPA_PLATFORM": "xcb",
        "QT_LOGGING_RULES": "qt.scenegraph.time.renderloop.debug=true",
    })
    for name in ("QUARNEL_HIDSIM", "QUARNEL_USBSIM"):
        env.pop(name, None)
    return home, env


def preload(env, *libraries):
    env["LD_PRELOAD"] = ":".join(list(libraries) + ([env["LD_PRELOAD"]] if env.get("LD_PRELOAD") else []))


def ticks_to_s(ticks):
    return ticks / os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """The process's CPU time, threads that have ended included."""
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return ticks_to_s(int(fields[11]) + int(fields[12]))


def double_cpu_seconds(pid):
    """CPU time of the simulated headsets' threads."""
    total = 0.0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as comm:
                if not comm.read().startswith(DOUBLE_THREAD_PREFIXES):
                    continue
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            total += ticks_to_s(int(fields[11]) + int(fields[12]))
        except OSError:
            pass  # the thread ended
    return total


def memory_mb(pid):
    """Resident and anonymous memory in MB."""
    values = {}
    with open("/proc/%d/smaps_rollup" % pid) as rollup:
        for line in rollup:
            key, _, rest = line.partition(":")
            if key in ("Rss", "Anonymous"):
                values[key] = int(rest.split()[0]) / 1024.0
    return values.get("Rss", float("nan")), values.get("Anonymous", float("nan"))


class Program:
    """A program started on the benchmark's display, stopped on leaving the block."""

    def __init__(self, argv, env):
        self.start = time.monotonic()
        self.process = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.pid = self.process.pid
        self.first_frame = None
        self._framed = threading.Event()
        self._reader = threading.Thread(target=self._read_errors, daemon=True)
        self._reader.start()

    def _read_errors(self):
        for line in self.process.stderr:
            if self.first_frame is None and "Frame rendered" in line:
                self.first_frame = time.monotonic() - self.start
                self._framed.set()

    def wait_for_frame(self):
        if not self._framed.wait(60):
            raise RuntimeError("no frame within 60 s")
        return self.first_frame

    def idle(self, seconds, settle=True):
        """(resident MB, anonymous MB, % of a core) over `seconds`, after as long a rest."""
        if settle:
            time.sleep(seconds)
        cpu_before, double_before, at_before = cpu_seconds(self.pid), double_cpu_seconds(self.pid), time.monotonic()
        time.sleep(seconds)
        cpu = cpu_seconds(self.pid) - cpu_before - (double_cpu_seconds(self.pid) - double_before)
        rss, anon = memory_mb(self.pid)
        return rss, anon, cpu / (time.monotonic() - at_before) * 100.0

    def has_mapped(self, fragment):
        with open("/proc/%d/maps" % self.pid) as maps:
            return any(fragment in line for line in maps)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self._reader.join(5)


def xdotool(*arguments):
    return subprocess.run(["xdotool"] + [str(a) for a in arguments], check=True, capture_output=True, text=True,
                          timeout=30).stdout


def window_origin(pid):
    windows = xdotool("search", "--onlyvisible", "--pid", pid).split()
    geometry = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", windows[0]).split())
    return int(geometry["X"]), int(geometry["Y"])


def header(pid):
    """The window's header row as the X screen shows it (PPM bytes)."""
    x, y = window_origin(pid)
    return subprocess.run(["import", "-window", "root", "-crop", "1280x36+%d+%d" % (x, y), "ppm:-"], check=True,
                          capture_output=True, timeout=30).stdout


def pixels_apart(first, second):
    """Pixels that differ between two pictures of one size (binary PPM)."""
    def pixels(ppm):
        # Magic, width, height and maximum, then the samples.
        fields = ppm.split(maxsplit=4)
        return fields[4]
    a, b = pixels(first), pixels(second)
    return sum(1 for i in range(0, min(len(a), len(b)), 3) if a[i:i + 3] != b[i:i + 3]) + abs(len(a) - len(b)) // 3


def choose_headset(pid, model):
    """Picks the model in the device selector below "PROFILE"."""
    x, y = window_origin(pid)
    for point in (PROFILE_BUTTON, SELECTOR_ENTRY[model]):
        xdotool("mousemove", "--sync", x + point[0], y + point[1], "click", "1")
        time.sleep(1.0)
    xdotool("mousemove", "--sync", x + 640, y + 710)  # off the controls


def median(values):
    return statistics.median(values)


def first_frames(program, env, runs):
    frames = []
    for _ in range(runs):
        with Program([program], env) as quarnel:
            frames.append(quarnel.wait_for_frame())
    return frames


def footprint_round(paths, idle_s, show_orvix_s, cache):
    result = {}
    home, env = private_home(cache)
    try:
        with Program([paths["blank"]], env) as blank:
            blank.wait_for_frame()
            result["blank"] = blank.idle(idle_s)
    finally:
        shutil.rmtree(home, ignore_errors=True)

    home, env = private_home(cache)
    try:
        with Program([paths["program"]], env) as quarnel:
            quarnel.wait_for_frame()
            result["zephyra"] = quarnel.idle(idle_s)
            before = header(quarnel.pid)
            choose_headset(quarnel.pid, "orvix")
            time.sleep(show_orvix_s)
            if not quarnel.has_mapped("libQt53DRender"):
                raise RuntimeError("the Orvix page did not show its 3-D head")
            choose_headset(quarnel.pid, "zephyra")
            time.sleep(2.0)
            if pixels_apart(before, header(quarnel.pid)) > 200:
                raise RuntimeError("the window did not go back to the Zephyra page")
            result["after_orvix"] = quarnel.idle(idle_s)
    finally:
        shutil.rmtree(home, ignore_errors=True)

    home, env = private_home(cache)
    try:
        preload(env, paths["usbsim"], paths["hidsim"])
        env["QUARNEL_USBSIM"] = "orvix"
        env["QUARNEL_HIDSIM"] = ""
        with Program([paths["program"]], env) as quarnel:
            quarnel.wait_for_frame()
            result["hardware_orvix"] = quarnel.idle(idle_s)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    return result


def report_footprint(rounds, caches):
    def column(key, index):
        return [r[key][index] for r in rounds]

    def extra(key, index):
        return [r[key][index] - r["blank"][index] for r in rounds]

    print("footprint, medians of %d rounds (each: blank window, Quarnel, Quarnel with a hardware Orvix; %s):" % (
        len(rounds), caches))
    print("  %-44s %9.1f MB resident  %7.1f MB anonymous  %6.2f %% of a core" % (
        "blank Qt Quick window, 1280 x 720", median(column("blank", 0)), median(column("blank", 1)),
        median(column("blank", 2))))
    for key, name in (("zephyra", "Quarnel, simulated Zephyra"),
                      ("after_orvix", "  after the Orvix page was shown and left")):
        print("  %-44s %9.1f MB resident  %7.1f MB anonymous  %6.2f %% of a core" % (
            name, median(column(key, 0)), median(column(key, 1)), median(column(key, 2))))
        print("  %-44s %+9.1f MB resident  %+7.1f MB anonymous" % (
            "    above the blank window", median(extra(key, 0)), median(extra(key, 1))))
    print("  %-44s %9.1f MB resident  %7.1f MB anonymous  %6.2f %% of a core" % (
        "Quarnel, hardware Orvix at rest (double out)", median(column("hardware_orvix", 0)),
        median(column("hardware_orvix", 1)), median(column("hardware_orvix", 2))))

    extra_rss = median(extra("zephyra", 0))
    after_rss = median(extra("after_orvix", 0))
    checks = (
        ("resident above the blank window", extra_rss, EXTRA_RSS_TARGET_MB, "MB"),
        ("after the Orvix page, above the figure before it", after_rss - extra_rss, AFTER_ORVIX_TARGET_MB, "MB"),
        ("idle CPU with the simulated Zephyra", median(column("zephyra", 2)), SIMULATED_CPU_TARGET, "%"),
        ("idle CPU with a hardware Orvix at rest", median(column("hardware_orvix", 2)), HARDWARE_ORVIX_CPU_TARGET,
         "%"),
    )
    for name, value, limit, unit in checks:
        print("  %-52s %7.2f %-2s target %5.2f %s  %s" % (name, value, unit, limit, unit,
                                                           "ok" if value <= limit else "ABOVE"))
    print("  per round (MB resident above blank, before / after the Orvix page; CPU % Zephyra / Orvix): " +
          "; ".join("%.1f / %.1f, %.2f / %.2f" % (r["zephyra"][0] - r["blank"][0], r["after_orvix"][0] -
                                                  r["blank"][0], r["zephyra"][2], r["hardware_orvix"][2])
                    for r in rounds))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, default=7, help="starts for the first-frame median (0 leaves it out)")
    parser.add_argument("--rounds", type=int, default=5, help="rounds for the footprint medians (0 leaves it out)")
    parser.add_argument("--idle", type=int, default=30, help="seconds of idle before and while measuring")
    parser.add_argument("--show-orvix", type=int, default=5, help="seconds the Orvix page stays shown")
    parser.add_argument("--cold", action="store_true", help="footprint with empty caches in every start")
    parser.add_argument("--build", default=os.path.join(ROOT, "build"), help="the plain build folder")
    parser.add_argument("--no-build", action="store_true", help="use the build folder as it is")
    parser.add_argument("--program", help="another Quarnel to measure (e.g. an earlier build) with this build's "
                        "blank window and simulated headsets")
    args = parser.parse_args()

    # On an X server of its own.
    if os.environ.get("QUARNEL_XVFB_DISPLAY") != os.environ.get("DISPLAY") or not os.environ.get("DISPLAY"):
        script = os.path.join(ROOT, "scripts", "with-xvfb.sh")
        os.execv(script, [script, sys.executable, os.path.abspath(__file__)] + sys.argv[1:])

    if not args.no_build:
        build(args.build)
    paths = {
        "program": os.path.abspath(args.program or os.path.join(args.build, "presentation", "Quarnel")),
        "blank": os.path.join(args.build, "benchmarks", "startup", "blank_window"),
        "hidsim": os.path.join(args.build, "tests", "hidsim", "libhidsim_preload.so"),
        "usbsim": os.path.join(args.build, "tests", "usbsim", "libusbsim_preload.so"),
    }

    if args.runs > 0:
        home, env = private_home()
        try:
            frames = first_frames(paths["program"], env, args.runs)
        finally:
            shutil.rmtree(home, ignore_errors=True)
        print("first frame, simulated Zephyra: median %.3f s (%d runs, min %.3f, max %.3f)%s" % (
            median(frames), len(frames), min(frames), max(frames),
            "" if median(frames) <= FIRST_FRAME_TARGET_S else "  ABOVE the target of %.1f s" % FIRST_FRAME_TARGET_S))

        home, env = private_home()
        try:
            preload(env, paths["hidsim"])
            env["QUARNEL_HIDSIM"] = "zephyra-headset"
            with Program([paths["program"]], env) as quarnel:
                quarnel.wait_for_frame()
                rss, anon, cpu = quarnel.idle(args.idle)
            print("QUARNEL_HIDSIM Zephyra after %d s idle: %.1f MB resident, %.1f MB anonymous, %.2f %% of a core" % (
                args.idle, rss, anon, cpu))
        finally:
            shutil.rmtree(home, ignore_errors=True)

    if args.rounds > 0:
        # As every start after the first: the QML, Qt shader and Mesa shader
        # caches filled by a first round that is not counted.
        cache = None if args.cold else tempfile.mkdtemp(prefix="quarnel-bench-cache-")
        try:
            if cache:
                footprint_round(paths, 2, 2, cache)
            rounds = [footprint_round(paths, args.idle, args.show_orvix, cache) for _ in range(args.rounds)]
        finally:
            if cache:
                shutil.rmtree(cache, ignore_errors=True)
        report_footprint(rounds, "empty caches, as at the first start" if args.cold else "caches filled by a first start")


if __name__ == "__main__":
    main()
