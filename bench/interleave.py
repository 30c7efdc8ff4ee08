#!/usr/bin/env python3
"""Runs programs side by side in rounds of single runs and prints, for each,
the median and quartiles of its wall and CPU time.

usage: bench/interleave.py [--json] ROUNDS PAUSE COMMAND...

Each COMMAND is a program and its arguments in one word, split as a shell
would (no shell runs; `sh -c '...'` for a pipeline). Two rounds of warm-up,
then ROUNDS rounds; each round runs every command once, in the next of all
orders of the commands, so that a load that comes and goes falls on all
alike and each command follows each other one as often: on a virtual
machine a run right after one that used much memory is faster (its pages
were just recycled), and random orders made one binary measure 15 % slower
than itself. PAUSE seconds of idle go before every run (0: back to back),
as a scheduler spaces its checks. Standard output and error go to
/dev/null.

CPU time is user plus system of the command and its children (wait4);
faults are its minor page faults. The ratio of a command is the median of
its per-round ratios to the first command. Put the baseline in twice,
under two paths: the ratio of its copy is the noise.
With --json, one JSON line with every sample, for scripts.
"""
import itertools
import json
import os
import shlex
import statistics
import sys
import time


def run_once(argv, actions):
    # posix_spawn, not fork: a forked child of this interpreter would first
    # fault in copies of its pages, some 8 ms charged to every command here.
    start = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=actions)
    _, _, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    return wall * 1e3, (usage.ru_utime + usage.ru_stime) * 1e3, usage.ru_minflt


def quartiles(samples):
    """First quartile, median and third quartile (inclusive method)."""
    if len(samples) == 1:
        return samples * 3
    return statistics.quantiles(samples, n=4, method="inclusive")


def main():
    args = sys.argv[1:]
    as_json = bool(args) and args[0] == "--json"
    if as_json:
        args = args[1:]
    if len(args) < 3:
        sys.exit(__doc__.split("\n\n")[1])
    rounds, pause, commands = int(args[0]), float(args[1]), args[2:]
    argvs = [shlex.split(command) for command in commands]
    devnull = os.open(os.devnull, os.O_RDWR)
    actions = [(os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)]
    for _ in range(2):
        for argv in argvs:
            run_once(argv, actions)
    samples = [{"wall_ms": [], "cpu_ms": [], "faults": []} for _ in commands]
    orders = list(itertools.permutations(range(len(commands))))
    for r in range(rounds):
        for i in orders[r % len(orders)]:
            if pause:
                time.sleep(pause)
            for key, value in zip(("wall_ms", "cpu_ms", "faults"), run_once(argvs[i], actions)):
                samples[i][key].append(value)

    results = []
    for command, own in zip(commands, samples):
        result = {"command": command}
        for key in ("wall_ms", "cpu_ms", "faults"):
            result[key] = [round(q, 3) for q in quartiles(own[key])]
        for key in ("wall", "cpu"):
            ratios = [a / b for a, b in zip(own[key + "_ms"], samples[0][key + "_ms"])]
            result[key + "_ratio"] = round(statistics.median(ratios), 3)
        if as_json:
            result["samples"] = own
        results.append(result)
    if as_json:
        print(json.dumps({"rounds": rounds, "pause": pause, "results": results}))
        return
    print(f"{rounds} rounds, {pause:g} s before each run; median [quartiles]; ratio to the first command")
    for result in results:
        wall, cpu = result["wall_ms"], result["cpu_ms"]
        print(f"wall {wall[1]:8.2f} ms [{wall[0]:.2f}-{wall[2]:.2f}] {result['wall_ratio']:.3f}x  "
              f"cpu {cpu[1]:8.2f} ms [{cpu[0]:.2f}-{cpu[2]:.2f}] {result['cpu_ratio']:.3f}x  "
              f"faults {result['faults'][1]:.0f}  {result['command']}")


if __name__ == "__main__":
    main()
