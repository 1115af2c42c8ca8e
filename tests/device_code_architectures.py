#!/usr/bin/env python3
"""Checks which GPU architectures an executable carries device code for.

Reads the cubins (ELF images) in the executable's .nv_fatbin section, whose e_flags hold the
SM version, and the PTX text beside them, whose ".target sm_NN" names the virtual one.
Usage: device_code_architectures.py EXECUTABLE --real 75 121 --ptx 121
"""
import argparse
import struct
import subprocess
import sys
import tempfile


def fatbin_of(executable):
    with tempfile.NamedTemporaryFile() as out:
        subprocess.run(["objcopy", "--only-section=.nv_fatbin", "-O", "binary", executable, out.name], check=True)
        return open(out.name, "rb").read()


def cubin_architectures(data):
    found, at = set(), data.find(b"\x7fELF")
    while at >= 0:
        e_flags = struct.unpack_from("<I", data, at + 48)[0]  # ELF64 header: e_flags at 48
        found.add((e_flags >> 8) & 0xFF)
        at = data.find(b"\x7fELF", at + 4)
    return found


def ptx_targets(data):
    # Without a compression flag in the fatbin, PTX is stored as text.
    targets, at = set(), data.find(b".target sm_")
    while at >= 0:
        digits = data[at + 11 : at + 16].split(b"\n")[0].rstrip(b"af, ")
        targets.add(int(digits))
        at = data.find(b".target sm_", at + 1)
    return targets


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("executable")
    parser.add_argument("--real", type=int, nargs="*", default=[], help="SM versions that need a cubin")
    parser.add_argument("--ptx", type=int, nargs="*", default=[], help="SM versions that need PTX")
    args = parser.parse_args()
    data = fatbin_of(args.executable)
    cubins, targets = cubin_architectures(data), ptx_targets(data)
    print(f"device code in {args.executable}: cubins for {sorted(cubins)}, PTX for {sorted(targets)}")
    if b"ConvolutionKernel" not in data:
        print("ConvolutionKernel is not in the device code")
        return 1
    missing = sorted((set(args.real) - cubins) | (set(args.ptx) - targets))
    if missing:
        print(f"missing architectures: {missing}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
