#!/usr/bin/env python3
"""Holds the table of the CUDA toolkit's names (cuda_names/cuda_names.def) against the toolkit
and the host stand-in: every name the toolkit's headers declare (when it is installed) has a row;
every offered row compiles on the stand-in; every refused row's use stops the build with the
stand-in's message naming it, as the only error. The probes are compiled a group at a time, so
that the whole check costs a few compilations.

Usage: cuda_names_test.py --table FILE --compiler CXX [--toolkit INCLUDE_DIR] [--include DIR]...
       [--missing]   (prints, for each name the table lacks, a row to add)
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

ROW = re.compile(r'^CUDA_NAME\((\w+),\s*([\w./+-]+),\s*(OFFERED|REFUSED|DECLARED|INTERNAL),\s*"([^"]*)"\)\s*$')
GROUPS = ("runtime", "error", "enum_type", "enum", "math", "device", "intrinsic", "atomic", "cooperative_groups",
          "header")
# The groups whose names are values: a refused one stops the build where it is converted.
VALUE_GROUPS = ("error", "enum")


def read_table(path):
    rows, problems = [], []
    with open(path, encoding="utf-8") as file:
        for number, line in enumerate(file, 1):
            if not line.startswith("CUDA_NAME("):
                continue
            match = ROW.match(line.rstrip("\n"))
            if not match or match.group(1) not in GROUPS:
                problems.append(f"{path}:{number}: not a row: {line.strip()}")
                continue
            rows.append(match.groups() + (number,))
    return rows, problems


# The toolkit's names, read from its headers (the names only).
def stripped(path):
    with open(path, encoding="utf-8", errors="replace") as file:
        text = file.read()
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"//[^\n]*", " ", text)
    text = re.sub(r"\\\n", " ", text)
    return text


def without_directives(text):
    return re.sub(r"^[ \t]*#[^\n]*", " ", text, flags=re.M)


ENUM = re.compile(r"enum\s+(?:__device_builtin__\s+)?(\w+)\s*(?::\s*\w+\s*)?\{([^}]*)\}")
DEVICE_DECLARATION = re.compile(
    r"([A-Za-z_][\w\s\*&:<>,]*?)\b([A-Za-z_]\w*)\s*\((?:[^;{}()]|\([^()]*\))*\)\s*(?:__THROW\s*)?(?:;|\{|__DEF_IF_HOST)")
NOT_NAMES = {"if", "while", "for", "switch", "return", "sizeof", "decltype", "__attribute__", "__declspec", "defined",
             "static_assert", "alignas", "__align__", "__launch_bounds__", "noexcept", "throw"}


def device_functions(path):
    names = set()
    for match in DEVICE_DECLARATION.finditer(without_directives(stripped(path))):
        before, name = match.groups()
        if name not in NOT_NAMES and re.search(r"__device__|DECL|__DEVICE|_CRTIMP|__forceinline__|__inline__|__host__",
                                               before):
            names.add(name)
    return names


def toolkit_names(include):
    """{group: set of names} as the toolkit's headers declare them."""
    names = {group: set() for group in GROUPS}
    api = without_directives(stripped(os.path.join(include, "cuda_runtime_api.h")))
    names["runtime"] = set(re.findall(r"CUDARTAPI\s+(\w+)\s*\(", api))
    enums = {}
    for header in ("driver_types.h", "texture_types.h", "surface_types.h", "cuda_runtime_api.h"):
        if os.path.exists(os.path.join(include, header)):
            enums.update(ENUM.findall(stripped(os.path.join(include, header))))

    def values(enum):
        return set(re.findall(r"(?:^|,)\s*([A-Za-z_]\w*)", enums.get(enum, "")))

    names["error"] = values("cudaError")
    for enum in set(re.findall(r"enum\s+(cuda\w+)\s*\*?\s*\w+", api)) - {"cudaError"}:
        names["enum_type"].add(enum)
        names["enum"] |= values(enum)
    headers = {"math": ["crt/math_functions.h"], "device": ["crt/device_functions.h"],
               "intrinsic": sorted(f for f in os.listdir(include) if re.fullmatch(r"sm_\d+_intrinsics\.h", f)),
               "atomic": sorted(f for f in os.listdir(include) if f.endswith("_atomic_functions.h"))}
    for group, files in headers.items():
        for header in files:
            names[group] |= device_functions(os.path.join(include, header))
    # The cooperative groups' public names are the table's own list, held against the headers'
    # words below: the headers mix them with their details.
    names["header"] = {f for f in os.listdir(include) if os.path.isfile(os.path.join(include, f))}
    for folder in ("crt", "cooperative_groups"):
        for root, _, files in os.walk(os.path.join(include, folder)):
            names["header"] |= {os.path.relpath(os.path.join(root, f), include) for f in files}
    return names


def cooperative_group_words(include):
    words = set()
    folder = os.path.join(include, "cooperative_groups")
    for path in [os.path.join(include, "cooperative_groups.h")] + [
            os.path.join(root, f) for root, _, files in os.walk(folder) for f in files]:
        words |= set(re.findall(r"\b\w+\b", stripped(path)))
    return words


# The probes.
def qualified(group, name):
    return ("::cooperative_groups::" if group == "cooperative_groups" else "::") + name


def compile_probe(compiler, includes, text, folder, stem, options=()):
    path = os.path.join(folder, stem + ".cpp")
    with open(path, "w", encoding="utf-8") as file:
        file.write(text)
    command = [compiler, "-std=c++20", "-fsyntax-only", "-fno-diagnostics-color", "-fmax-errors=0", *options]
    for include in includes:
        command += ["-I", include]
    run = subprocess.run(command + [path], capture_output=True, text=True)
    return path, run.returncode, run.stderr


PROLOGUE = ("#include <cuda_runtime.h>\n#include <cooperative_groups.h>\n#include <cooperative_groups/memcpy_async.h>\n"
            "#include <cooperative_groups/reduce.h>\n#include <cooperative_groups/scan.h>\n")


def declaration_probe(rows):
    """A translation unit that names each row, and the row of each of its lines that does."""
    lines, owner = [PROLOGUE], {}
    for group, name, _, _, number in rows:
        owner[sum(piece.count("\n") for piece in lines) + 2] = (name, number)
        lines.append(f"#if !defined({name})\nnamespace probe_{number} {{ using {qualified(group, name)}; }}\n#endif\n")
    return "".join(lines), owner


def check_offered(rows, compiler, includes, folder):
    """Each offered (or declared) row is declared: a name (function, type, value, template) or a
    macro."""
    text, owner = declaration_probe(rows)
    path, status, errors = compile_probe(compiler, includes, text, folder, "offered")
    failed = {}
    for line in re.findall(re.escape(path) + r":(\d+):\d+: error:", errors):
        if int(line) in owner:
            failed[int(line)] = owner[int(line)]
    problems = [f"table line {number}: {name} is offered but the stand-in does not declare it"
                for name, number in failed.values()]
    if status != 0 and not problems:
        problems.append("the probe of the offered rows does not compile:\n" + errors[:4000])
    return problems


def check_not_declared(rows, compiler, includes, folder):
    """Without the table's refusals, the stand-in declares no refused name: one that it does is
    offered, and its row says otherwise."""
    text, owner = declaration_probe(rows)
    path, _, errors = compile_probe(compiler, includes, text, folder, "undeclared",
                                    ["-DOSTREL_CUDA_NAMES_WITHOUT_REFUSALS"])
    failed = {int(line) for line in re.findall(re.escape(path) + r":(\d+):\d+: error:", errors)}
    return [f"table line {number}: {name} is refused, but the stand-in declares it: offer it in its row"
            for line, (name, number) in sorted(owner.items()) if line not in failed]


def check_refused(rows, compiler, includes, folder):
    """A use of each refused row stops the build at the stand-in's message naming it, and that
    message is the only error it brings."""
    lines = [PROLOGUE]
    for group, name, _, _, number in rows:
        use = f"static_cast<int>({qualified(group, name)})" if group in VALUE_GROUPS else f"{qualified(group, name)}()"
        lines.append(f"void probe_{number}() {{ (void){use}; }}\n")
    path, status, errors = compile_probe(compiler, includes, "".join(lines), folder, "refused")
    messages = [m.replace("cooperative_groups::", "") for m in
                re.findall(r"error: static assertion failed: ([\w:]+): the host stand-in", errors)]
    problems = []
    if status == 0 and rows:
        problems.append("the refused rows compile")
    missing = {name for _, name, _, _, _ in rows} - set(messages)
    problems += [f"{name} is refused, but its use does not stop at the stand-in's message naming it"
                 for name in sorted(missing)]
    others = len(re.findall(r"\berror:", errors)) - len(messages)
    if others:
        problems.append(f"{others} errors beside the refusals' messages:\n" + errors[:4000])
    return problems


def check_headers(rows, compiler, includes, folder):
    """Each offered header is the stand-in's and compiles; each refused one stops the build at its
    own message, the only error it brings."""
    offered = [r for r in rows if r[2] == "OFFERED"]
    refused = [r for r in rows if r[2] == "REFUSED"]
    _, status, errors = compile_probe(compiler, includes, "".join(f"#include <{r[1]}>\n" for r in offered), folder,
                                      "headers")
    problems = [] if status == 0 else ["the offered headers do not compile:\n" + errors[:4000]]
    _, status, errors = compile_probe(compiler, includes, "".join(f"#include <{r[1]}>\n" for r in refused), folder,
                                      "refused_headers")
    messages = set(re.findall(r'error: #error "<([\w./+-]+)>: the host stand-in', errors))
    problems += [f"table line {number}: <{name}> is refused, but does not stop at the stand-in's message naming it"
                 for _, name, _, _, number in refused if name not in messages]
    others = len(re.findall(r"\berror:", errors)) - len(refused)
    if others > 0:
        problems.append(f"{others} errors beside the refused headers' messages:\n" + errors[:4000])
    return problems


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--table", required=True)
    parser.add_argument("--compiler", required=True)
    parser.add_argument("--toolkit")
    parser.add_argument("--include", action="append", default=[])
    parser.add_argument("--missing", action="store_true")
    args = parser.parse_args(argv[1:])

    rows, problems = read_table(args.table)
    seen = {}
    for group, name, status, reason, number in rows:
        if (group, name) in seen:
            problems.append(f"table line {number}: {name} has a row already, at line {seen[(group, name)]}")
        seen[(group, name)] = number
        if status == "REFUSED" and not reason:
            problems.append(f"table line {number}: {name} is refused without a reason")

    if args.toolkit and os.path.exists(os.path.join(args.toolkit, "cuda_runtime_api.h")):
        listed = {(group, name) for group, name, _, _, _ in rows}
        for group, names in toolkit_names(args.toolkit).items():
            for name in sorted(names):
                if (group, name) not in listed:
                    problems.append(f"the toolkit declares {name} ({group}), which has no row")
                    if args.missing:
                        print(f'CUDA_NAME({group}, {name}, REFUSED, "")')
        words = cooperative_group_words(args.toolkit)
        problems += [f"table line {number}: {name} is not a name of the toolkit's cooperative groups"
                     for group, name, _, _, number in rows if group == "cooperative_groups" and name not in words]
    else:
        print("the toolkit's headers are not here: its names are not checked")

    with tempfile.TemporaryDirectory() as folder:
        problems += check_headers([r for r in rows if r[0] == "header"], args.compiler, args.include, folder)
        names = [r for r in rows if r[0] != "header"]
        problems += check_offered([r for r in names if r[2] in ("OFFERED", "DECLARED")], args.compiler, args.include,
                                  folder)
        refused = [r for r in names if r[2] in ("REFUSED", "DECLARED")]
        problems += check_not_declared(refused, args.compiler, args.include, folder)
        problems += check_refused([r for r in refused if r[2] == "REFUSED"], args.compiler, args.include, folder)

    counts = {}
    for group, _, status, _, _ in rows:
        counts.setdefault(group, {}).setdefault(status, 0)
        counts[group][status] += 1
    for group in GROUPS:
        print(f"{group}: " + ", ".join(f"{n} {status.lower()}" for status, n in sorted(counts.get(group, {}).items())))
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
