"""Runs programs in interleaved rounds and prints each one's median wall time.

usage: bench/interleave.py ROUNDS COMMAND...

Each COMMAND is a program and its arguments in one word, split as a shell
would (no shell runs). Each round starts every command once, in a fresh
random order, with this environment and standard output to /dev/null, so a load that comes
and goes on a shared machine falls on all of them alike; hyperfine runs
one command's batch after the other, which on such a machine makes ratios
of a few per cent meaningless.
"""
import os
import random
import shlex
import statistics
import sys
import time


def main():
    rounds = int(sys.argv[1])
    programs = sys.argv[2:]
    times = {program: [] for program in programs}
    devnull = os.open(os.devnull, os.O_WRONLY)
    actions = [(os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)]
    for _ in range(rounds):
        order = programs[:]
        random.shuffle(order)
        for program in order:
            start = time.perf_counter_ns()
            argv = shlex.split(program)
            pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
            os.waitpid(pid, 0)
            times[program].append(time.perf_counter_ns() - start)
    for program in programs:
        samples = sorted(times[program])
        quartile = len(samples) // 4
        print(f"{statistics.median(samples) / 1e6:8.2f} ms median, "
              f"{samples[quartile] / 1e6:.2f}-{samples[-quartile - 1] / 1e6:.2f} ms interquartile  {program}")


if __name__ == "__main__":
    main()
