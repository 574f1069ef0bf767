#!/usr/bin/env python3
"""What the progress line of a shell run costs: the full report over the
1m bench log, run in turn three ways, several times each, median wall time:

  piped     standard error into a pipe (no line: the usual cron or script run)
  tty-off   standard error on a pseudo-terminal, TALLYWEAVE_PROGRESS=0
  tty-on    standard error on a pseudo-terminal, the line drawn

The page goes to /dev/null; what the terminal receives is read and counted
(draws). The runs are interleaved (piped, tty-off, tty-on, piped, ...) so
that the machine's drift falls on all three alike.

  bench/progress_cost.py [--runs N] [--bin PATH] [--work DIR] [--base-bin PATH]

With --base-bin, a fourth way runs that program (an earlier build, say)
piped, in the same turn.

The log is made with bench/gen_combined.py (seed 1, 30 days from 1 March
2026, 1,000,000 lines) in the work directory unless it is there already.
"""
import argparse
import os
import pathlib
import pty
import resource
import select
import statistics
import subprocess
import sys
import time

TOP = pathlib.Path(__file__).resolve().parent.parent
SECTIONS = ("requests=1,30 referrers=1,30 search=1,10 browsers=1,30 badurls=1,30 "
            "badreferrers=1,30 domains=1,30 domaintypes=1,30 dailytotals=1 "
            "hitsperdayofweek=1 hitsperhour=1").split()
RANGE = "sm=03 sd=01 sy=2026 em=03 ed=30 ey=2026".split()


def cpu_of_children():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run(binary, work, mode):
    """Wall and CPU seconds of one run, and the bytes written to standard error."""
    cpu = cpu_of_children()
    args = [binary, "username=bench", "password="] + RANGE + SECTIONS
    env = {"PATH": "/usr/bin:/bin", "TERM": "xterm"}
    if mode == "tty-off":
        env["TALLYWEAVE_PROGRESS"] = "0"
    out = open(os.devnull, "wb")
    if mode == "piped":
        start = time.monotonic()
        proc = subprocess.run(args, cwd=work, env=env, stdout=out, stderr=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, check=True)
        return time.monotonic() - start, cpu_of_children() - cpu, proc.stderr
    master, slave = pty.openpty()
    start = time.monotonic()
    proc = subprocess.Popen(args, cwd=work, env=env, stdout=out, stderr=slave,
                            stdin=subprocess.DEVNULL)
    os.close(slave)
    seen = b""
    while True:
        ready, _, _ = select.select([master], [], [], 1.0)
        if not ready:
            if proc.poll() is not None:
                break
            continue
        try:
            piece = os.read(master, 65536)
        except OSError:  # EIO: the program has gone
            break
        if not piece:
            break
        seen += piece
    proc.wait()
    elapsed = time.monotonic() - start
    os.close(master)
    if proc.returncode != 0:
        sys.exit(f"{mode}: exit status {proc.returncode}")
    return elapsed, cpu_of_children() - cpu, seen


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=11)
    ap.add_argument("--bin", default=str(TOP / "build" / "tallyweave"))
    ap.add_argument("--work", default="/tmp/tallyweave-progress-bench")
    ap.add_argument("--base-bin", default="")
    opt = ap.parse_args()
    work = pathlib.Path(opt.work)
    (work / "logs").mkdir(parents=True, exist_ok=True)
    log = work / "logs" / "access.log"
    if not log.exists():
        subprocess.run([sys.executable, str(TOP / "bench" / "gen_combined.py"), "--seed", "1",
                        "--days", "30", "--start", "2026-03-01", "--lines", "1000000",
                        "-o", str(log)], check=True)
    (work / "tallyweave.conf").write_text(
        f"user=bench;logs={log};url=http://www.example.com;password=*;subdirs=1;"
        "title=Benchmark\n")
    run(opt.bin, work, "piped")  # the log into the page cache, the summary file written
    modes = ["piped", "tty-off", "tty-on"] + (["base"] if opt.base_bin else [])
    times = {m: [] for m in modes}
    cpus = {m: [] for m in modes}
    draws = []
    for _ in range(opt.runs):
        for m in modes:
            if m == "base":
                seconds, cpu, err = run(opt.base_bin, work, "piped")
            else:
                seconds, cpu, err = run(opt.bin, work, m)
            times[m].append(seconds)
            cpus[m].append(cpu)
            if m == "tty-on":
                draws.append(err.count(b"\r"))
            elif err:
                sys.exit(f"{m}: wrote {len(err)} bytes to standard error")
    base = statistics.median(times["piped"])
    base_cpu = statistics.median(cpus["piped"])
    print(f"{opt.runs} runs each, 1m log, full report; median seconds (min - max)")
    for m in modes:
        med = statistics.median(times[m])
        cpu = statistics.median(cpus[m])
        print(f"  {m:8s} wall {med:.3f} ({min(times[m]):.3f} - {max(times[m]):.3f}) "
              f"{100 * (med / base - 1):+.1f} %   cpu {cpu:.3f} "
              f"({min(cpus[m]):.3f} - {max(cpus[m]):.3f}) {100 * (cpu / base_cpu - 1):+.1f} %")
    print("  (percentages against piped)")
    print(f"  draws per tty-on run (the clear included): {min(draws)} - {max(draws)}")


if __name__ == "__main__":
    main()
