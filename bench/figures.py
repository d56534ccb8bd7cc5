#!/usr/bin/env python3
"""Reads the diagnostic logs and CPU reports of bench/figures.sh and prints the figures.

usage: figures.py NAME:LOG:JSON ...   (one per run; prints a Markdown table)"""
import json
import re
import statistics
import sys

LINE = re.compile(r"^(-?[0-9.]+) (.*)$")


def fields(text):
    return {k: float(v) for k, v in re.findall(r"(?:^| )([a-z_]+)=(-?[0-9.]+)", text)}


def read_log(path):
    out = []
    with open(path) as f:
        for line in f:
            m = LINE.match(line.rstrip("\n"))
            if m:
                out.append((float(m.group(1)), m.group(2)))
    return out


def sync(lines):
    """Distances (ms) from a row becoming audible to the first query that reports it. The query
    answers for the moment its frame will be on screen, so it runs ahead of the sound by the
    latch and the present (about one and a half refreshes): the distances are negative."""
    audible = {}
    rows, steady, events = [], [], []
    seen_keys = []
    # A row is logged when heard, after the query that reported it ahead.
    for ms, text in lines:
        if text.startswith("row audible"):
            f = fields(text)
            audible.setdefault((int(f["position"]), int(f["row"])), f["at_ms"])
    for ms, text in lines:
        f = fields(text)
        if text.startswith("row seen"):
            key = (int(f["position"]), int(f["row"]))
            if key == (0, 0) and not seen_keys:
                seen_keys.append(key)
                continue  # reported from the start, as sample 0, before anything is heard
            if key in audible:
                d = ms - audible[key]
                rows.append(d)
                # In step: the row before it was reported too, so the program was polling.
                prev = (key[0], key[1] - 1)
                if seen_keys and seen_keys[-1] == prev:
                    steady.append(d)
            seen_keys.append(key)
    # Scene starts and stage changes made on a new answer of the music.
    last = None
    for ms, text in lines:
        if "scene=" not in text or text.startswith("row "):
            continue
        f = fields(text)
        key = (int(f.get("position", -1)), int(f.get("row", -1)))
        fresh = key != last
        last = key
        if key[0] < 0 or not fresh or key not in audible:
            continue
        events.append(ms - audible[key])
    return rows, steady, events


def summary(values):
    if not values:
        return "-"
    return f"{statistics.median(values):.2f} / {max(values, key=abs):.2f} ms (n={len(values)})"


def main():
    rows = []
    for run_entry in sys.argv[1:]:
        name, log_path, json_path = run_entry.split(":")
        lines = read_log(log_path)
        with open(json_path) as f:
            run = json.load(f)
        all_rows, steady, events = sync(lines)
        refresh = next((fields(t) for _, t in lines if t.startswith("refresh figures:")), {})
        host = next((t for _, t in lines if t.startswith("host figures:")), "")
        hostf = fields(host)
        first = next((fields(t) for _, t in lines if t.startswith("first frame shown")), {})
        window = next((t for _, t in lines if t.startswith("window: video driver")), "")
        lost = [t for _, t in lines if t.startswith("audio output lost")]
        startup_ms = (first.get("monotonic_ns", 0) - run["exec_monotonic_ns"]) / 1e6 if first else None
        rows.append({
            "name": name,
            "window": window,
            "rows": summary(all_rows),
            "steady": summary(steady),
            "events": summary(events),
            "missed": f"{int(refresh.get('missed', -1))} of {int(refresh.get('latched', 0)) + int(refresh.get('missed', 0))}"
                      f" (longest gap {int(refresh.get('longest_gap', 0))})",
            "late": f"{int(hostf.get('late', -1))} late, {int(hostf.get('dropped', -1))} dropped of "
                    f"{int(hostf.get('presents', 0))} presents (mean {hostf.get('present_ms_mean', 0):.3f} ms)",
            "cpu": f"{run['cpu_percent']:.2f} % ({run['cpu_s']:.2f} s over {run['wall_s']:.1f} s)",
            "threads": ", ".join(f"{t['name']} {t['cpu_percent']:.2f} %" for t in run["threads"]
                                 if t["cpu_s"] > 0.005),
            "rss": f"{run['peak_rss_kb'] / 1024:.1f} MB",
            "startup": f"{startup_ms:.1f} ms" if startup_ms is not None else "-",
            "exit": run["exit_code"],
            "lost": "; ".join(lost) or "-",
        })
    print("| figure | target | " + " | ".join(r["name"] for r in rows) + " |")
    print("|---|---|" + "---|" * len(rows))
    table = [
        # How far the music query reports a row before it is heard (negative: ahead), the
        # look-ahead at work; the sync people see is bench/sync_figures.sh's.
        ("query ahead of the sound, every row reported: median / farthest", "", "rows"),
        ("query ahead of the sound, rows reported in step (the row before reported too)", "",
         "steady"),
        ("query ahead of the sound, scene starts and stage changes", "", "events"),
        ("emulated refreshes missed (picture open)", "0", "missed"),
        ("host presents", "0 late", "late"),
        ("CPU, whole run (user+sys / wall)", "< 3 % of a core", "cpu"),
        ("CPU by thread", "", "threads"),
        ("peak resident memory (VmHWM)", "< 40 MB", "rss"),
        ("exec to first frame shown", "< 100 ms", "startup"),
        ("exit code", "0", "exit"),
    ]
    for label, target, key in table:
        print(f"| {label} | {target} | " + " | ".join(str(r[key]) for r in rows) + " |")
    for r in rows:
        print(f"\n{r['name']}: {r['window']}", file=sys.stderr)


if __name__ == "__main__":
    sys.exit(main())
