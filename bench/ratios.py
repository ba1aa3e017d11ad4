#!/usr/bin/env python3
"""Ratios of median times from one Google Benchmark JSON output.

Usage: ratios.py OUT.json NAME_A//NAME_B ...
Each NAME is the start of a benchmark's run name (unique among the runs); each pair prints
median_time(A) / median_time(B). Run the benchmark with --benchmark_repetitions=5 (or more),
--benchmark_enable_random_interleaving=true and --benchmark_out=OUT.json so the medians come from
interleaved repetitions of one run.
"""
import json
import sys


def medians(path):
    with open(path) as f:
        data = json.load(f)
    out = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median":
            out[b["run_name"]] = (b["real_time"], b["time_unit"], b.get("repetitions", 0))
    return out


def find(runs, prefix):
    hits = [name for name in runs if name.startswith(prefix)]
    if len(hits) != 1:
        sys.exit(f"{prefix!r} names {len(hits)} runs: {hits}")
    return hits[0]


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    runs = medians(sys.argv[1])
    for pair in sys.argv[2:]:
        a, b = pair.split("//", 1)
        na, nb = find(runs, a), find(runs, b)
        (ta, unit_a, reps), (tb, unit_b, _) = runs[na], runs[nb]
        if unit_a != unit_b:
            sys.exit(f"{na} and {nb} are in different units")
        print(f"{ta / tb:6.2f}  {na} ({ta:.3f} {unit_a}) / {nb} ({tb:.3f} {unit_b}), median of {reps}")


if __name__ == "__main__":
    main()
