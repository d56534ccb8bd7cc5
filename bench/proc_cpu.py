#!/usr/bin/env python3
"""Runs a command and reports its CPU use: per thread (sampled from /proc/PID/task/*/stat every
100 ms, so a thread's last sample before it ends counts), the whole process (user + sys over
wall time, from wait4) and its peak resident memory.

usage: proc_cpu.py [--seconds N] [--json FILE] -- command args...
With --seconds the command gets SIGTERM after N seconds (the demo takes it as Escape)."""
import argparse
import json
import os
import resource
import signal
import subprocess
import sys
import time

TICK = os.sysconf("SC_CLK_TCK")


def thread_times(pid):
    out = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return out
    for tid in tids:
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                text = f.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text[text.rindex(")") + 2:].split()
        # fields[11], fields[12]: utime, stime (the 14th and 15th of stat)
        out[int(tid)] = (name, (int(fields[11]) + int(fields[12])) / TICK)
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=None)
    parser.add_argument("--json", default=None)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    start = time.monotonic()
    exec_ns = time.monotonic_ns()  # CLOCK_MONOTONIC, as the demo's "first frame shown" line
    child = subprocess.Popen(command)
    threads = {}
    hwm_kb = 0
    sent = False
    while True:
        done = child.poll() is not None
        if done:
            break
        for tid, value in thread_times(child.pid).items():
            threads[tid] = value
        try:
            with open(f"/proc/{child.pid}/status") as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        hwm_kb = max(hwm_kb, int(line.split()[1]))
        except OSError:
            pass
        if args.seconds is not None and not sent and time.monotonic() - start >= args.seconds:
            child.send_signal(signal.SIGTERM)
            sent = True
        time.sleep(0.1)
    wall = time.monotonic() - start
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    total = usage.ru_utime + usage.ru_stime
    hwm_kb = max(hwm_kb, usage.ru_maxrss)
    report = {
        "exit_code": child.returncode,
        "exec_monotonic_ns": exec_ns,
        "wall_s": wall,
        "cpu_s": total,
        "cpu_percent": 100.0 * total / wall if wall > 0 else 0.0,
        "peak_rss_kb": hwm_kb,
        "threads": [
            {"tid": tid, "name": name, "cpu_s": cpu, "cpu_percent": 100.0 * cpu / wall}
            for tid, (name, cpu) in sorted(threads.items())
        ],
    }
    for t in report["threads"]:
        print(f"  thread {t['tid']:>7} {t['name']:<16} {t['cpu_s']:7.2f} s {t['cpu_percent']:6.2f} %",
              file=sys.stderr)
    print(f"  whole run: {total:.2f} s CPU over {wall:.2f} s = {report['cpu_percent']:.2f} % of a core,"
          f" peak RSS {hwm_kb / 1024:.1f} MB, exit {child.returncode}", file=sys.stderr)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(report, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
