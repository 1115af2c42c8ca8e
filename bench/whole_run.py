#!/usr/bin/env python3
"""Times whole file-mode runs of ostrel beside a lean single-threaded program doing the same.

For images of 1024^2, 2048^2 and 4096^2 elements it writes a parameter, mask and image file,
runs `ostrel PARAMS MASK IMAGE OUT` and `lean_run` the same way several times each, and prints
the median wall time, the time per element, the peak resident memory beside the storage of
the run's matrices and device twins, and how one run's time splits between its stages.

With --before BUILD, the ostrel of another build (an earlier commit's, say) is timed in the
same rounds, so that a change is measured against the machine's state of the same minutes.

Usage: bench/whole_run.py [--build build/bench] [--before BUILD] [--runs 5] [--sides 1024 2048 4096]
Build first: cmake --preset bench && cmake --build --preset bench
"""
import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time


def write_inputs(folder, side):
    rng = random.Random(side)
    paths = [os.path.join(folder, name) for name in ("params.txt", "mask.txt", "image.txt")]
    with open(paths[0], "w") as f:
        f.write(f"{side} {side}\n")
    with open(paths[1], "w") as f:
        f.write("\n".join(f"{rng.uniform(-1, 1):.6f}" for _ in range(25)) + "\n")
    with open(paths[2], "w") as f:
        row = side
        for _ in range(side):
            f.write(" ".join(f"{rng.uniform(-1, 1):.6f}" for _ in range(row)) + "\n")
    return paths


def timed_run(command):
    """Wall seconds and peak resident kilobytes of one run."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{command[0]} failed with status {os.waitstatus_to_exitcode(status)}")
    return seconds, usage.ru_maxrss


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/bench")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--sides", type=int, nargs="*", default=[1024, 2048, 4096])
    parser.add_argument("--before", help="another build whose ostrel is timed in the same rounds")
    args = parser.parse_args()
    ostrel = os.path.join(args.build, "ostrel")
    lean = os.path.join(args.build, "bench", "lean_run")
    stages = os.path.join(args.build, "bench", "stage_times")

    rows, splits, befores = [], [], []
    with tempfile.TemporaryDirectory(prefix="ostrel-whole-run-") as folder:
        for side in args.sides:
            inputs = write_inputs(folder, side)
            out = os.path.join(folder, "out.txt")
            ours, theirs, peaks, before = [], [], [], []
            for _ in range(args.runs):  # interleaved, in a new order each round, so all see the same machine
                programs = ["ours", "lean"] + (["before"] if args.before else [])
                random.shuffle(programs)
                for program in programs:
                    if program == "ours":
                        seconds, peak = timed_run([ostrel, *inputs, out])
                        ours.append(seconds)
                        peaks.append(peak)
                    elif program == "lean":
                        theirs.append(timed_run([lean, *inputs, out])[0])
                    else:
                        before.append(timed_run([os.path.join(args.before, "ostrel"), *inputs, out])[0])
            if before:
                befores.append((side, statistics.median(before), statistics.median(ours), statistics.median(theirs)))
            elements = side * side
            # The host mask, image, output and reference, and the twins of the mask, image and output.
            storage = (5 * elements + 2 * 25) * 4
            rows.append((side, statistics.median(ours), statistics.median(theirs), elements, max(peaks), storage))
            splits.append((side, subprocess.run([stages, *inputs, out], capture_output=True, text=True).stdout))

    print(f"{'image':>11} {'ostrel s':>9} {'lean s':>8} {'lean/ostrel':>11} {'ns/element':>10} "
          f"{'peak MB':>8} {'storage MB':>10} {'peak/storage':>12}")
    for side, ours, theirs, elements, peak, storage in rows:
        print(f"{side:>5} x {side:<5} {ours:9.3f} {theirs:8.3f} {theirs / ours:11.2f} {1e9 * ours / elements:10.1f} "
              f"{peak / 1024:8.1f} {storage / 2**20:10.1f} {peak * 1024 / storage:12.2f}")
    per_element = [1e9 * ours / elements for _, ours, _, elements, _, _ in rows]
    print(f"time per element, largest over smallest: {max(per_element) / min(per_element):.2f}")
    for side, earlier, ours, theirs in befores:
        print(f"{side} x {side}: before {earlier:.3f} s ({earlier / theirs:.3f} of lean), "
              f"now {ours:.3f} s ({ours / theirs:.3f} of lean), now/before {ours / earlier:.2f}")
    for side, table in splits:
        print(f"\nstages of one run at {side} x {side}:\n{table}", end="")


if __name__ == "__main__":
    main()
