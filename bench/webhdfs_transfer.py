#!/usr/bin/env python3
"""file-system get and put of a large file against curl, through a real nginx.

Starts scripts/webhdfs-nginx (TLS from a throwaway CA, basic authentication,
the WebHDFS calls of get and put), makes a file of random bytes, and then,
pair by pair and alternating which goes first, times

  get:  marlow-compute file-system get   vs  curl -L of op=OPEN
  put:  marlow-compute file-system put   vs  curl's two steps (op=CREATE,
                                             then -T to the Location)

Prints the median times, the throughput ratio (curl time / program time, so
1.0 is as fast as curl and more is faster) and the peak resident memory of
both (as GNU time reports it, shared libraries included). Tracing is off.

It does so in two configurations of nginx: as it is, and with the rate of
each data answer capped (--rate, 32m by default: nginx's limit_rate), as a
gateway that relays every connection through its own buffers, or a distant
cluster whose streams are bound by their round trip, gives each connection
only part of the link. get reads a file of 32 MiB or more as
MC_TRANSFER_STREAMS ranges at once (--streams, 4 by default); curl reads one
stream, as the program did before. --rate '' measures the first
configuration only, --rate-pairs the pairs of the second (by default
--pairs).

  bench/webhdfs_transfer.py BUILD/marlow-compute [--mib 1024] [--pairs 5]
      [--rate 32m] [--rate-pairs N] [--streams 4]
"""

import argparse
import hashlib
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCRIPT = os.path.join(ROOT, "scripts", "webhdfs-nginx")
PREFIX = "/gateway/default/webhdfs/v1"


def run_measured(argv, env=None):
    """Runs argv; returns (seconds, peak resident KiB of the process).

    The peak comes from GNU time rather than from this process's wait: on
    Linux a child's peak counts the pages of the process it was forked from,
    and this interpreter is larger than the program measured.
    """
    with tempfile.NamedTemporaryFile(mode="r") as peak:
        start = time.perf_counter()
        proc = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak.name] + argv,
                              env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        seconds = time.perf_counter() - start
        if proc.returncode != 0:
            sys.exit("failed (%d): %s\n%s" % (proc.returncode, " ".join(argv),
                                              proc.stderr.decode(errors="replace")))
        return seconds, int(peak.read().split()[-1])


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while True:
            block = f.read(1 << 20)
            if not block:
                return h.hexdigest()
            h.update(block)


def measure(binary, args, src, want, work, rate, pairs):
    """Runs the pairs against a fresh nginx (rate: its limit_rate, or "")."""
    server = os.path.join(work, "server" + (rate and "-" + rate))
    server_env = dict(os.environ, MC_HDFS_RATE=rate)
    try:
        started = subprocess.run([SCRIPT, "start", server], capture_output=True,
                                 text=True, env=server_env)
        if started.returncode == 77:
            print("webhdfs_transfer: nginx or openssl missing; skipped")
            return False
        if started.returncode != 0:
            sys.exit(started.stderr)
        cfg = dict(line.split("=", 1) for line in started.stdout.split())
        port, user, password = (cfg["MC_HDFS_PORT"], cfg["MC_HDFS_USER"],
                                cfg["MC_HDFS_PASSWORD"])
        ca, data = cfg["MC_HDFS_CA_FILE"], cfg["MC_HDFS_DATA"]
        base = "https://127.0.0.1:%s" % port

        home = os.path.join(work, "home")
        store = os.path.join(home, ".quellon", "plugins", "marlow-compute")
        os.makedirs(store, exist_ok=True)
        with open(os.path.join(store, "config.json"), "w") as f:
            json.dump({"endpoint": "https://127.0.0.1", "knoxPort": int(port)}, f)
        env = {"PATH": "/usr/bin:/bin", "HOME": home, "QUELLON_HOME": home,
               "QUELLON_COLOR": "false", "SSL_CERT_FILE": ca,
               "TMPDIR": work, "MC_TRANSFER_STREAMS": str(args.streams)}
        local = os.path.dirname(src)
        os.makedirs(os.path.join(data, "bench"))

        # The file lives on the server side too, so get reads what put sends.
        os.link(src, os.path.join(data, "bench", "src.bin"))

        mc = [binary, "file-system", "--user", user, "--password", password]
        curl = ["curl", "-sS", "--fail", "--cacert", ca, "-u",
                "%s:%s" % (user, password)]
        get_mc_dst = os.path.join(local, "get-mc.bin")
        get_curl_dst = os.path.join(local, "get-curl.bin")

        def get_mc():
            if os.path.exists(get_mc_dst):
                os.remove(get_mc_dst)
            return run_measured(mc + ["get", "/bench/src.bin", get_mc_dst], env)

        def get_curl():
            return run_measured(curl + ["-L", "-o", get_curl_dst,
                                        base + PREFIX + "/bench/src.bin?op=OPEN"])

        counter = [0]

        def put_mc():
            counter[0] += 1
            return run_measured(
                mc + ["put", src, "/bench/up-mc-%d.bin" % counter[0]], env)

        def put_curl():
            counter[0] += 1
            start = time.perf_counter()
            created = subprocess.run(
                curl + ["-X", "PUT", "-o", "/dev/null", "-w", "%{redirect_url}",
                        base + PREFIX + "/bench/up-curl-%d.bin?op=CREATE" % counter[0]],
                capture_output=True, text=True, check=True)
            first = time.perf_counter() - start
            seconds, rss = run_measured(curl + ["-T", src, created.stdout])
            return first + seconds, rss

        results = {k: [] for k in ("get_mc", "get_curl", "put_mc", "put_curl")}
        peak = {k: 0 for k in results}
        for i in range(pairs):
            order = [("get_mc", get_mc), ("get_curl", get_curl)]
            order += [("put_mc", put_mc), ("put_curl", put_curl)]
            if i % 2:
                order = [order[1], order[0], order[3], order[2]]
            for name, fn in order:
                seconds, rss = fn()
                results[name].append(seconds)
                peak[name] = max(peak[name], rss)
            # Uploaded copies go, so every put creates a new file (201).
            for name in os.listdir(os.path.join(data, "bench")):
                if name.startswith("up-"):
                    uploaded = os.path.join(data, "bench", name)
                    if os.path.getsize(uploaded) != args.mib << 20:
                        sys.exit("upload %s has the wrong size" % name)
                    os.remove(uploaded)

        if sha256(get_mc_dst) != want:
            sys.exit("the program's download differs from the source")
        for dst in (get_mc_dst, get_curl_dst):
            os.remove(dst)

        print("webhdfs_transfer: %d MiB, %d interleaved pairs, nginx %s, %s, "
              "get with %d streams" %
              (args.mib, pairs, base,
               "each data answer capped at %s/s" % rate if rate else "no cap",
               args.streams))
        for kind in ("get", "put"):
            m = statistics.median(results[kind + "_mc"])
            c = statistics.median(results[kind + "_curl"])
            print("  %s: program %.2f s (%.0f MiB/s), curl %.2f s (%.0f MiB/s), "
                  "throughput ratio %.2f; peak RSS program %.1f MiB, curl %.1f MiB" %
                  (kind, m, args.mib / m, c, args.mib / c, c / m,
                   peak[kind + "_mc"] / 1024.0, peak[kind + "_curl"] / 1024.0))
        sys.stdout.flush()
        return True
    finally:
        subprocess.run([SCRIPT, "stop", server])
        shutil.rmtree(server, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("binary")
    ap.add_argument("--mib", type=int, default=1024)
    ap.add_argument("--pairs", type=int, default=5)
    ap.add_argument("--rate", default="32m")
    ap.add_argument("--rate-pairs", type=int, default=0)
    ap.add_argument("--streams", type=int, default=4)
    args = ap.parse_args()
    binary = os.path.abspath(args.binary)

    work = tempfile.mkdtemp(prefix="webhdfs-bench.")
    try:
        local = os.path.join(work, "local")
        os.makedirs(local)
        src = os.path.join(local, "src.bin")
        with open(src, "wb") as f:
            for _ in range(args.mib):
                f.write(os.urandom(1 << 20))
        want = sha256(src)
        if not measure(binary, args, src, want, work, "", args.pairs):
            return 0
        if args.rate:
            measure(binary, args, src, want, work, args.rate,
                    args.rate_pairs or args.pairs)
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
