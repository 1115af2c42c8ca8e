#!/usr/bin/env python3
"""Checks that each code block the README marks as a file's text is that file's text.

A block is marked by the line `<!-- text of PATH, checked by the suite -->` above its opening
fence, PATH relative to the README's folder. A README with no marked block fails: the check
would hold nothing. Usage: readme_files.py README
"""

import os
import re
import sys

MARK = re.compile(r"^<!-- text of (\S+), checked by the suite -->$")


def check(readme_path):
    with open(readme_path, encoding="utf-8") as file:
        lines = file.read().split("\n")
    root = os.path.dirname(os.path.abspath(readme_path))
    problems, marked = [], 0
    for index, line in enumerate(lines):
        match = MARK.match(line)
        if not match:
            continue
        marked += 1
        path, where = match.group(1), f"{readme_path}:{index + 1}"
        if index + 1 >= len(lines) or not lines[index + 1].startswith("```"):
            problems.append(f"{where}: no code block follows the mark of {path}")
            continue
        end = next((k for k in range(index + 2, len(lines)) if lines[k].startswith("```")), None)
        if end is None:
            problems.append(f"{where}: the code block of {path} is never closed")
            continue
        block = lines[index + 2:end]
        try:
            with open(os.path.join(root, path), encoding="utf-8") as file:
                text = file.read().split("\n")
        except OSError as error:
            problems.append(f"{where}: {path} cannot be read: {error.strerror}")
            continue
        if text and text[-1] == "":
            text.pop()  # the file's final newline
        for k in range(max(len(block), len(text))):
            shown = block[k] if k < len(block) else "(the block has ended)"
            written = text[k] if k < len(text) else "(the file has ended)"
            if shown != written:
                problems.append(f"{readme_path}:{index + 3 + k}: the block differs from {path}:{k + 1}\n"
                                f"  README: {shown}\n  file:   {written}")
                break
    if marked == 0:
        problems.append(f"{readme_path}: no code block is marked as a file's text")
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: readme_files.py README")
    sys.exit(check(sys.argv[1]))
