#!/usr/bin/env python3
"""Start-up cost of the plug-in against a bare C++ program.

The host starts the plug-in for every command and once more for
"SendMetadata", so its start-up is paid on every use. This runs, interleaved
in one run (bare, plug-in, bare, plug-in, ...), three paths that send no
request against `int main(){return 0;}` built here with the same compiler,
times every child with wait4 (wall and CPU time, peak resident memory) and
prints the ratios. When valgrind is installed it also prints instruction
counts under callgrind, which stay the same on a noisy machine.

Usage: startup_bench.py [PROGRAM] [--rounds N] [--cxx COMPILER]
PROGRAM defaults to build/marlow-compute.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PATHS = [
    ["SendMetadata"],
    ["username"],
    ["spark-job-status", "-h"],
]


# Starts one child and times it with wait4. A child's peak resident memory
# counts the memory of the process it was forked from, so the timing is done
# by this small program rather than by the (much larger) interpreter.
TIMER = r"""
#include <spawn.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
extern char** environ;
int main(int argc, char** argv) {
  (void)argc;
  struct timespec a, b;
  clock_gettime(CLOCK_MONOTONIC, &a);
  pid_t pid;
  if (posix_spawn(&pid, argv[1], 0, 0, argv + 1, environ) != 0) return 1;
  int status;
  struct rusage u;
  if (wait4(pid, &status, 0, &u) != pid) return 1;
  clock_gettime(CLOCK_MONOTONIC, &b);
  fprintf(stderr, "%.9f %.6f %ld\n",
          (b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) / 1e9,
          u.ru_utime.tv_sec + u.ru_stime.tv_sec +
              (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6,
          u.ru_maxrss);
  return 0;
}
"""


def build(folder, cxx, name, source):
    path = os.path.join(folder, name + ".cc")
    with open(path, "w") as f:
        f.write(source)
    program = os.path.join(folder, name)
    subprocess.run([cxx, "-O2", "-o", program, path], check=True)
    return program


def run_once(timer, argv, env):
    """Wall seconds, CPU seconds and peak resident KiB of one child."""
    result = subprocess.run([timer] + argv, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            text=True, check=True)
    wall, cpu, rss = result.stderr.split()[-3:]
    return float(wall), float(cpu), int(rss)


def instructions(argv, env):
    """Instructions executed by the child under callgrind, or None."""
    valgrind = shutil.which("valgrind")
    if not valgrind:
        return None
    result = subprocess.run(
        [valgrind, "--tool=callgrind", "--callgrind-out-file=/dev/null"] + argv,
        env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
        stderr=subprocess.PIPE, text=True)
    match = re.search(r"Collected\s*:\s*(\d+)", result.stderr)
    return int(match.group(1)) if match else None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program", nargs="?", default="build/marlow-compute")
    parser.add_argument("--rounds", type=int, default=200)
    parser.add_argument("--cxx", default=os.environ.get("CXX", "c++"))
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    if not os.access(program, os.X_OK):
        sys.exit(f"no program at {program}")

    with tempfile.TemporaryDirectory() as folder:
        bare = build(folder, args.cxx, "bare", "int main() { return 0; }\n")
        timer = build(folder, args.cxx, "timer", TIMER)
        home = os.path.join(folder, "home")
        os.mkdir(home)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
               "HOME": home, "QUELLON_HOME": home, "LANG": "C"}
        # The first run creates the configuration files; time the runs after.
        for path in PATHS:
            run_once(timer, [program] + path, env)

        samples = {tuple(p): {"bare": [], "plugin": []} for p in PATHS}
        for _ in range(args.rounds):
            for path in PATHS:
                s = samples[tuple(path)]
                s["bare"].append(run_once(timer, [bare], env))
                s["plugin"].append(run_once(timer, [program] + path, env))

        print(f"{args.rounds} interleaved rounds; medians; peak resident "
              "memory is the largest seen")
        # Wall times on a busy machine say little on their own.
        print("load average (1, 5, 15 min): " +
              ", ".join(f"{x:.2f}" for x in os.getloadavg()))
        print(f"{'path':<24}{'bare ms':>9}{'plug-in ms':>12}{'ratio':>8}"
              f"{'CPU ratio':>11}{'bare MiB':>10}{'plug-in MiB':>13}")
        for path in PATHS:
            s = samples[tuple(path)]
            bare_wall = statistics.median(x[0] for x in s["bare"])
            plug_wall = statistics.median(x[0] for x in s["plugin"])
            bare_cpu = statistics.median(x[1] for x in s["bare"])
            plug_cpu = statistics.median(x[1] for x in s["plugin"])
            bare_rss = max(x[2] for x in s["bare"]) / 1024
            plug_rss = max(x[2] for x in s["plugin"]) / 1024
            cpu_ratio = plug_cpu / bare_cpu if bare_cpu > 0 else float("nan")
            print(f"{' '.join(path):<24}{bare_wall * 1e3:>9.2f}"
                  f"{plug_wall * 1e3:>12.2f}{plug_wall / bare_wall:>8.2f}"
                  f"{cpu_ratio:>11.2f}{bare_rss:>10.1f}{plug_rss:>13.1f}")

        base = instructions([bare], env)
        if base:
            print(f"\ninstructions under callgrind (bare: {base})")
            for path in PATHS:
                count = instructions([program] + path, env)
                if count:
                    print(f"{' '.join(path):<24}{count:>14}"
                          f"{count / base:>8.2f}")


if __name__ == "__main__":
    main()
