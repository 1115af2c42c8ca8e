#!/usr/bin/env python3
"""Rewrites a CUDA source file into C++ that the host stand-in compiles.

C++ cannot parse a chevron launch, so the host build compiles a copy of each .cu file in which

    Kernel<<<grid, block[, sharedBytes[, stream]]>>>(args)

reads  ::host_stand_in::ChevronLaunch<Kernel>(grid, block[, sharedBytes[, stream]])(args).

The copy keeps every line break where it was and opens with a #line directive naming the
original, so compiler messages, __FILE__, __LINE__ and the stand-in's own messages (a barrier's
place) name the user's file and line. Comments, string and character literals are left alone.
Functions that run only on the device are compiled without the two warnings that nvcc does not
give for device code (an unused parameter, a signed-unsigned comparison). `#pragma unroll N`
becomes GCC's spelling; without a literal count, GCC decides the unrolling itself, so the hint
is dropped. `extern __shared__ T name[];` becomes OSTREL_EXTERN_SHARED(name, T), a reference to
the block's dynamic shared memory, and every other __shared__ variable is followed by
OSTREL_KEEP_SHARED(name), which keeps it NaN-filled at each block start where GCC does not put
it in its section. What the stand-in cannot run, inline PTX (asm) and a launch inside device code (dynamic parallelism), becomes an error that names it, where the compiler
compiles it: not in a branch that an #if leaves out.

Headers that the file includes in quotes from beside it are copied the same way when they need
it, beside the copy, where the compiler finds them first.

Usage: rewrite_chevrons.py [--keep PATH]... SOURCE OUTPUT [DEPFILE]
(--keep: a header, or a folder of headers, never copied: the project's own)
"""

import os
import re
import sys

LAUNCH = "::host_stand_in::ChevronLaunch<"
OPENING = {"(": ")", "[": "]", "{": "}"}
CLOSING = {")", "]", "}"}


class RewriteError(Exception):
    def __init__(self, offset, message):
        super().__init__(message)
        self.offset = offset


def code_only(text):
    """The text with comments and literals blanked out (line breaks kept), so that offsets match."""
    out = list(text)
    i, n = 0, len(text)

    def blank(start, end):
        for k in range(start, end):
            if out[k] != "\n":
                out[k] = " "

    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = i
            while end < n and text[end] != "\n":
                # A backslash at the end of the line carries the comment on.
                end += 2 if text[end] == "\\" and end + 1 < n else 1
            blank(i, end)
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            blank(i, end)
            i = end
        elif c == "R" and text.startswith('R"', i) and not _continues_name(text, i):
            match = re.compile(r'R"([^ ()\\\t\n]{0,16})\(').match(text, i)
            if not match:
                i += 1
                continue
            close = ")" + match.group(1) + '"'
            end = text.find(close, match.end())
            end = n if end < 0 else end + len(close)
            blank(i + 1, end)
            i = end
        elif c in "\"'":
            end = i + 1
            while end < n and text[end] != c and text[end] != "\n":
                end += 2 if text[end] == "\\" else 1
            end = min(end + 1, n)
            blank(i + 1, end - 1)
            i = end
        elif c.isdigit() or (c == "." and i + 1 < n and text[i + 1].isdigit()):
            # A number: its digit separators (1'000) are no character literals.
            if _continues_name(text, i):
                i += 1
                continue
            end = i + 1
            while end < n and (text[end].isalnum() or text[end] in "_.'" or
                               (text[end] in "+-" and text[end - 1] in "eEpP")):
                end += 1
            i = end
        else:
            i += 1
    return "".join(out)


def _continues_name(text, i):
    return i > 0 and (text[i - 1].isalnum() or text[i - 1] == "_")


def _skip_space_back(code, j):
    while j >= 0 and code[j].isspace():
        j -= 1
    return j


def kernel_start(code, launch):
    """Where the kernel's name before the <<< at offset launch starts: a name, qualified or not,
    with template arguments or not (ns::Conv<16, (A > B)>)."""
    j = _skip_space_back(code, launch - 1)
    start = None
    while True:
        if j >= 0 and code[j] == ">":
            angles, parens = 0, 0
            while j >= 0:
                ch = code[j]
                if ch in CLOSING:
                    parens += 1
                elif ch in OPENING:
                    parens -= 1
                elif parens == 0 and ch == ">":
                    angles += 1
                elif parens == 0 and ch == "<":
                    angles -= 1
                    if angles == 0:
                        break
                j -= 1
            j = _skip_space_back(code, j - 1)
        end = j
        while j >= 0 and (code[j].isalnum() or code[j] == "_"):
            j -= 1
        if j == end or code[j + 1].isdigit():
            raise RewriteError(launch, "the host stand-in launches a kernel named by its name "
                                       "(Kernel<<<...>>>, ns::Kernel<<<...>>> or Kernel<16><<<...>>>)")
        start = j + 1
        k = _skip_space_back(code, j)
        if k >= 1 and code[k] == ":" and code[k - 1] == ":":
            start = k - 1
            k = _skip_space_back(code, k - 2)
            if k >= 0 and (code[k].isalnum() or code[k] in "_>"):
                j = k
                continue
        return start


def configuration_end(code, launch):
    """The offset of the >>> that closes the configuration opened at launch: the first at no
    depth of brackets, so `>>` inside parentheses stays an operator."""
    depth, j = 0, launch + 3
    while j < len(code):
        ch = code[j]
        if ch in OPENING:
            depth += 1
        elif ch in CLOSING:
            depth -= 1
        elif depth == 0 and code.startswith(">>>", j):
            k = j + 3
            while k < len(code) and code[k].isspace():
                k += 1
            if k >= len(code) or code[k] != "(":
                raise RewriteError(launch, "a kernel launch needs its arguments in parentheses after >>>")
            return j
        j += 1
    raise RewriteError(launch, "a kernel launch's <<< has no closing >>>")


PRAGMA_UNROLL = re.compile(r"^([ \t]*#[ \t]*pragma[ \t]+)unroll\b([^\n]*)$", re.MULTILINE)
UNROLL_OPERATOR = re.compile(r'\b_Pragma\s*\(\s*"([^"\n]*)"\s*\)')


def gcc_unroll_count(count):
    """The count for GCC's #pragma GCC unroll: a literal nvcc's pragma gave, or none."""
    count = count.strip().strip("()").strip()
    return count if re.fullmatch(r"\d+", count) and int(count) < 65535 else None
INLINE_ASM = re.compile(r"\b(asm|__asm__|__asm)\b")


# Said by the preprocessor where the statement is compiled: not in a branch that an #if leaves
# out (a fallback for builds without __CUDA_ARCH__, say).
INLINE_PTX_ERROR = ('_Pragma("GCC error \\"inline PTX (asm) is not offered by the host stand-in, which runs '
                    'device code on the CPU\\"") (void)0')


def inline_ptx_edit(code, match):
    """Replaces an asm statement, up to its closing parenthesis, with the error; line breaks kept."""
    j = code.find("(", match.end())
    if j < 0:
        return (match.start(), match.end(), INLINE_PTX_ERROR)
    depth = 0
    while j < len(code):
        if code[j] in OPENING:
            depth += 1
        elif code[j] in CLOSING:
            depth -= 1
            if depth == 0:
                break
        j += 1
    end = min(j + 1, len(code))
    return (match.start(), end, INLINE_PTX_ERROR + "\n" * code.count("\n", match.start(), end))


DEVICE_QUALIFIER = re.compile(r"\b(__global__|__device__)\b")
DYNAMIC_PARALLELISM_ERROR = ('_Pragma("GCC error \\"a kernel launch in device code (dynamic parallelism) is not '
                             'offered by the host stand-in\\"") ')


def declaration_start(code, at):
    """Where the declaration holding offset at starts: after the last ;, { or } before it, or
    after the last preprocessor line."""
    start = max(code.rfind(c, 0, at) for c in ";{}") + 1
    directives = list(re.compile(r"^[ \t]*#[^\n]*", re.MULTILINE).finditer(code, start, at))
    if directives:
        start = directives[-1].end()
    while start < at and code[start].isspace():
        start += 1
    return start


def device_functions(code):
    """(declaration start, body start, body end) of every function defined to run only on the
    device: declared __global__ or __device__, and not __host__ too."""
    bodies = []
    for match in DEVICE_QUALIFIER.finditer(code):
        if bodies and match.start() < bodies[-1][2]:
            continue
        start_of_declaration = declaration_start(code, match.start())
        if re.search(r"\b__host__\b", code[start_of_declaration:match.start()]):
            continue
        depth, j, parameters = 0, match.end(), False
        while j < len(code):
            ch = code[j]
            if ch == "(":
                depth += 1
                parameters = True
            elif ch == ")":
                depth -= 1
            elif depth == 0 and ch in ";=":
                break
            elif depth == 0 and ch == "{":
                break
            j += 1
        if j >= len(code) or code[j] != "{" or not parameters:
            continue
        if re.search(r"\b__host__\b", code[match.end():j]):
            continue
        start, depth = j, 0
        while j < len(code):
            if code[j] == "{":
                depth += 1
            elif code[j] == "}":
                depth -= 1
                if depth == 0:
                    break
            j += 1
        bodies.append((start_of_declaration, start, j))
    return bodies


# nvcc's device compiler warns of neither, and GCC would fail a build with warnings as errors:
# kernels that read the mask from constant memory leave its parameter unused, and int indices
# meet unsigned sizes.
QUIET_DEVICE_CODE = ('_Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \\"-Wunused-parameter\\"") '
                     '_Pragma("GCC diagnostic ignored \\"-Wsign-compare\\"") ')
LOUD_AGAIN = ' _Pragma("GCC diagnostic pop")'


# An extern __shared__ array, which C++ cannot make the block's one buffer of dynamic shared
# memory: it becomes a reference to that buffer, aligned as the buffer is.
EXTERN_SHARED = re.compile(r"\bextern\s+__shared__\s+((?:[^;\[\]{}()]|\([^()]*\))*?\s)([A-Za-z_]\w*)\s*\[\s*\]\s*;")
ALIGNMENT = re.compile(r"\b(?:__align__|alignas)\s*\([^()]*\)")


# A __shared__ variable, after which the copy fills it where its section cannot (see
# OSTREL_KEEP_SHARED): a single name, with or without array sides.
SHARED_VARIABLE = re.compile(r"\b(extern\s+)?__shared__\s+(?:[^;\[\]{}()=]|\([^()]*\))*?\s([A-Za-z_]\w*)\s*(?:\[[^\[\];]*\]\s*)*;")


def extern_shared_edit(code, match):
    element = " ".join(ALIGNMENT.sub(" ", match.group(1)).split())
    breaks = "\n" * code.count("\n", match.start(), match.end())
    return (match.start(), match.end(), f"OSTREL_EXTERN_SHARED({match.group(2)}, {element});{breaks}")


def edits_for(code, text):
    """(start, end, replacement) for every change, in order."""
    edits, launches = [], []
    functions = device_functions(code)
    for start_of_declaration, _, body_end in functions:
        edits.append((start_of_declaration, start_of_declaration, QUIET_DEVICE_CODE))
        edits.append((body_end + 1, body_end + 1, LOUD_AGAIN))
    bodies = [(body_start, body_end) for _, body_start, body_end in functions]
    for match in re.finditer("<<<", code):
        launch = match.start()
        if launches and launch < launches[-1]:
            continue
        start = kernel_start(code, launch)
        end = configuration_end(code, launch)
        if any(body_start < launch < body_end for body_start, body_end in bodies):
            edits.append((start, start, DYNAMIC_PARALLELISM_ERROR))
        edits.append((start, start, LAUNCH))
        edits.append((launch, launch + 3, ">("))
        edits.append((end, end + 3, ")"))
        launches.append(end + 3)
    for match in PRAGMA_UNROLL.finditer(code):
        count = gcc_unroll_count(match.group(2))
        edits.append((match.start(), match.end(), match.group(1) + "GCC unroll " + count if count else ""))
    # The same in a macro: _Pragma("unroll 4").
    for match in UNROLL_OPERATOR.finditer(code):
        pragma = re.fullmatch(r"\s*unroll\b(.*)", text[match.start(1):match.end(1)], re.DOTALL)
        if pragma:
            count = gcc_unroll_count(pragma.group(1))
            edits.append((match.start(), match.end(), f'_Pragma("GCC unroll {count}")' if count else ""))
    for match in INLINE_ASM.finditer(code):
        edits.append(inline_ptx_edit(code, match))
    for match in EXTERN_SHARED.finditer(code):
        edits.append(extern_shared_edit(code, match))
    for match in SHARED_VARIABLE.finditer(code):
        if not match.group(1):
            edits.append((match.end(), match.end(), f" OSTREL_KEEP_SHARED({match.group(2)});"))
    edits.sort(key=lambda edit: (edit[0], edit[1]))
    return edits


def rewrite(text, source_name):
    code = code_only(text)
    pieces, at = [], 0
    for start, end, replacement in edits_for(code, text):
        pieces.append(text[at:start])
        pieces.append(replacement)
        at = end
    pieces.append(text[at:])
    quoted = source_name.replace("\\", "\\\\").replace('"', '\\"')
    return '#line 1 "' + quoted + '"\n' + "".join(pieces)


QUOTED_INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"\n]*)"', re.MULTILINE)


def read(path):
    with open(path, encoding="utf-8", errors="surrogateescape", newline="") as file:
        return file.read()


def local_headers(text, code, folder):
    """The files a file includes in quotes that lie beside it or in a folder below it, as the
    compiler finds them first, by the name it includes them with."""
    found = []
    for match in QUOTED_INCLUDE.finditer(code):
        name = text[match.start(1):match.end(1)]
        if os.path.isabs(name) or ".." in name.replace("\\", "/").split("/"):
            continue
        if os.path.isfile(os.path.join(folder, name)):
            found.append(name)
    return found


class Rewrite:
    """A source file's copy, and the copies of the headers beside it that need rewriting too (a
    launch in a header, say) or that include one, with what those include beside them: written
    below the copy's folder under the names they are included by, where the compiler finds them
    before the originals."""

    def __init__(self, kept):
        self.needs = {}
        self.headers = []
        self.copies = []
        self.kept = [os.path.normpath(path) for path in kept]

    def copyable(self, header):
        """Whether a header may be copied: not one of those the include path reaches anyway (the
        project's own), which a copy would make twice."""
        return not any(header == kept or header.startswith(kept + os.sep) for kept in self.kept)

    def needed(self, path):
        if path not in self.needs:
            self.needs[path] = False  # an include cycle needs nothing more
            text = read(path)
            code = code_only(text)
            folder = os.path.dirname(path)
            self.needs[path] = bool(edits_for(code, text)) or any(
                self.needed(os.path.join(folder, name)) for name in local_headers(text, code, folder))
        return self.needs[path]

    def write(self, source, output, copied_header=False):
        text = read(source)
        try:
            rewritten = rewrite(text, source)
        except RewriteError as error:
            line = text.count("\n", 0, error.offset) + 1
            column = error.offset - (text.rfind("\n", 0, error.offset) + 1) + 1
            raise SystemExit(f"{source}:{line}:{column}: error: {error}") from None
        os.makedirs(os.path.dirname(output), exist_ok=True)
        with open(output, "w", encoding="utf-8", errors="surrogateescape", newline="") as file:
            file.write(rewritten)
        folder = os.path.dirname(source)
        for name in local_headers(text, code_only(text), folder):
            header = os.path.normpath(os.path.join(folder, name))
            # A copied header's own includes are looked for beside the copy: all of them go along.
            if header in self.headers or not self.copyable(header):
                continue
            if copied_header or self.needed(header):
                self.headers.append(header)
                copy = os.path.join(os.path.dirname(output), name)
                self.copies.append(copy)
                self.write(header, copy, True)


def main(argv):
    kept = [argv[k + 1] for k in range(len(argv) - 1) if argv[k] == "--keep"]
    argv = [a for k, a in enumerate(argv) if a != "--keep" and (k == 0 or argv[k - 1] != "--keep")]
    if len(argv) not in (3, 4):
        sys.stderr.write(__doc__.strip().splitlines()[-1] + "\n")
        return 2
    source, output = argv[1], argv[2]
    # The header copies of the last run, which would be found before the originals: gone, so that
    # a header that no longer needs a copy is read from its place.
    manifest = output + ".copies"
    if os.path.exists(manifest):
        for copy in read(manifest).splitlines():
            if os.path.isfile(copy):
                os.remove(copy)
    made = Rewrite(kept)
    try:
        made.write(source, output)
    except SystemExit as error:
        sys.stderr.write(f"{error}\n")
        return 1
    with open(manifest, "w", encoding="utf-8") as file:
        file.write("".join(copy + "\n" for copy in made.copies))
    if len(argv) == 4:
        # The source and the headers followed, for the build to make the copy again when one of
        # them changes (never an empty list, which the build would take for a missing file).
        escaped = [path.replace(" ", "\\ ") for path in [output, source, *made.headers]]
        with open(argv[3], "w", encoding="utf-8") as file:
            file.write(escaped[0] + ": " + " ".join(escaped[1:]) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
