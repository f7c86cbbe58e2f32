#!/usr/bin/env python3
"""Resident memory of Quarnel left open on each headset model's page.

Builds the plain program and the simulated buses as scripts/run.sh does,
then runs the program, nothing touched, with one headset on its double, on
an Xvfb of its own:
  zephyra-headset  QUARNEL_HIDSIM=zephyra-headset
  zephyra-dongle   QUARNEL_HIDSIM=zephyra-dongle:4b18
  lumora           QUARNEL_HIDSIM=lumora
  orvix-rest       QUARNEL_USBSIM=orvix          (a hardware Orvix, head at rest)
  orvix-turning    QUARNEL_USBSIM=orvix:turning  (the head turns, a new pose
                                                  every 33 ms)
Resident and anonymous memory are sampled every few seconds; printed are the
resident memory once the first minute is over and at the end, the slope after
the first minute (least squares, KB a minute; a program that does not grow
stays within noise of zero, under 100 KB a minute) and the CPU after the
first minute. Update checks go to a closed port on this machine. Not part of
the test command:

    benchmarks/soak/soak_bench.py [--minutes 10] [--only lumora,orvix-rest]
                                  [--parallel] [--build DIR] [--no-build]
                                  [--screenshots DIR]
"""
import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "benchmarks", "startup"))
from startup_bench import cpu_seconds, private_home  # noqa: E402  (a home of its own, as at start-up)

SLOPE_LIMIT_KB_PER_MIN = 100.0
SETTLE_S = 60
CASES = {
    "zephyra-headset": {"QUARNEL_HIDSIM": "zephyra-headset"},
    "zephyra-dongle": {"QUARNEL_HIDSIM": "zephyra-dongle:4b18"},
    "lumora": {"QUARNEL_HIDSIM": "lumora"},
    "orvix-rest": {"QUARNEL_HIDSIM": "", "QUARNEL_USBSIM": "orvix"},
    "orvix-turning": {"QUARNEL_HIDSIM": "", "QUARNEL_USBSIM": "orvix:turning"},
}


def build(build_dir):
    subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo"],
                   check=True, stdout=subprocess.DEVNULL)
    jobs = str(min(4, os.cpu_count() or 1))
    subprocess.run(["cmake", "--build", build_dir, "-j", jobs, "--target", "Quarnel", "hidsim_preload",
                    "usbsim_preload"], check=True, stdout=subprocess.DEVNULL)


def memory_kb(pid):
    """(resident, anonymous) in KB."""
    values = {}
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            key = line.split(":", 1)[0]
            if key in ("VmRSS", "RssAnon"):
                values[key] = int(line.split()[1])
    return values["VmRSS"], values["RssAnon"]


def slope_per_minute(samples):
    """Least-squares slope of (seconds, KB) pairs, in KB a minute."""
    n = len(samples)
    if n < 2:
        return float("nan")
    mean_t = sum(t for t, _ in samples) / n
    mean_v = sum(v for _, v in samples) / n
    var = sum((t - mean_t) ** 2 for t, _ in samples)
    cov = sum((t - mean_t) * (v - mean_v) for t, v in samples)
    return cov / var * 60.0 if var else float("nan")


def run_case(name, program, preloads, seconds, interval, screenshots):
    home, env = private_home()
    env.pop("QT_LOGGING_RULES", None)  # the start-up bench's frame timings
    env.pop("QUARNEL_USBSIM", None)
    env.update(CASES[name])
    env["LD_PRELOAD"] = ":".join(preloads + ([env["LD_PRELOAD"]] if env.get("LD_PRELOAD") else []))
    log = open(os.path.join(home, "quarnel.log"), "w")
    process = subprocess.Popen([program], env=env, stdout=log, stderr=subprocess.STDOUT)
    try:
        start = time.monotonic()
        samples = []
        cpu_at_settle = None
        while True:
            elapsed = time.monotonic() - start
            if process.poll() is not None:
                raise RuntimeError("%s: the program ended with %d" % (name, process.returncode))
            if elapsed >= SETTLE_S:
                if cpu_at_settle is None:
                    cpu_at_settle = (cpu_seconds(process.pid), elapsed)
                rss, anon = memory_kb(process.pid)
                samples.append((elapsed, rss, anon))
            if elapsed >= seconds:
                break
            time.sleep(min(interval, max(0.1, seconds - elapsed)))
        cpu = (cpu_seconds(process.pid) - cpu_at_settle[0]) / (samples[-1][0] - cpu_at_settle[1]) * 100.0
        if screenshots:
            os.makedirs(screenshots, exist_ok=True)
            subprocess.run(["import", "-window", "root", os.path.join(screenshots, name + ".png")], check=False)
        return {
            "case": name,
            "minutes": samples[-1][0] / 60.0,
            "start_mb": samples[0][1] / 1024.0,
            "end_mb": samples[-1][1] / 1024.0,
            "slope_kb_min": slope_per_minute([(t, rss) for t, rss, _ in samples]),
            "anon_slope_kb_min": slope_per_minute([(t, anon) for t, _, anon in samples]),
            "cpu_percent": cpu,
        }
    finally:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        log.close()
        shutil.rmtree(home, ignore_errors=True)


def report(result):
    verdict = "flat" if abs(result["slope_kb_min"]) < SLOPE_LIMIT_KB_PER_MIN else "GROWS"
    print("%-16s resident %.1f MB at minute 1, %.1f MB at minute %.1f: slope %+.0f KB/min (anonymous %+.0f), "
          "CPU %.2f %% of a core: %s" % (result["case"], result["start_mb"], result["end_mb"], result["minutes"],
                                         result["slope_kb_min"], result["anon_slope_kb_min"],
                                         result["cpu_percent"], verdict), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--minutes", type=float, default=10.0, help="length of each run (at least 2)")
    parser.add_argument("--interval", type=float, default=10.0, help="seconds between samples")
    parser.add_argument("--only", default=",".join(CASES), help="comma-separated cases: " + ", ".join(CASES))
    parser.add_argument("--parallel", action="store_true", help="every case at once, each on an Xvfb of its own")
    parser.add_argument("--build", default=os.path.join(ROOT, "build"), help="the plain build folder")
    parser.add_argument("--no-build", action="store_true", help="use the build folder as it is")
    parser.add_argument("--screenshots", help="folder for a picture of each screen at the end of its run")
    parser.add_argument("--json", action="store_true", help=argparse.SUPPRESS)  # one result line, for --parallel
    args = parser.parse_args()
    cases = [case for case in args.only.split(",") if case]
    unknown = [case for case in cases if case not in CASES]
    if unknown or args.minutes < 2:
        parser.error("unknown case %s" % ", ".join(unknown) if unknown else "--minutes must be at least 2")
    if not args.no_build:
        build(args.build)
    args.build = os.path.abspath(args.build)

    if args.parallel and len(cases) > 1:
        children = []
        for case in cases:
            command = [sys.executable, os.path.abspath(__file__), "--no-build", "--json", "--only", case,
                       "--minutes", str(args.minutes), "--interval", str(args.interval), "--build", args.build]
            if args.screenshots:
                command += ["--screenshots", os.path.abspath(args.screenshots)]
            env = dict(os.environ)
            env.pop("QUARNEL_XVFB_DISPLAY", None)
            children.append(subprocess.Popen(command, env=env, stdout=subprocess.PIPE, text=True))
        failed = False
        for child in children:
            out, _ = child.communicate()
            if child.returncode != 0:
                failed = True
                continue
            report(json.loads(out.strip().splitlines()[-1]))
        sys.exit(1 if failed else 0)

    # On an X server of its own.
    if os.environ.get("QUARNEL_XVFB_DISPLAY") != os.environ.get("DISPLAY") or not os.environ.get("DISPLAY"):
        script = os.path.join(ROOT, "scripts", "with-xvfb.sh")
        os.execv(script, [script, sys.executable, os.path.abspath(__file__), "--no-build", "--build", args.build]
                 + [a for a in sys.argv[1:] if a not in ("--no-build",)])

    program = os.path.join(args.build, "presentation", "Quarnel")
    preloads = [os.path.join(args.build, "tests", "hidsim", "libhidsim_preload.so"),
                os.path.join(args.build, "tests", "usbsim", "libusbsim_preload.so")]
    for case in cases:
        result = run_case(case, program, preloads, args.minutes * 60.0, args.interval, args.screenshots)
        if args.json:
            print(json.dumps(result), flush=True)
        else:
            report(result)


if __name__ == "__main__":
    main()
