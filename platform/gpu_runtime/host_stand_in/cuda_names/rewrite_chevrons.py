#!/usr/bin/env python3
"""Rewrites a CUDA source file into C++ that the host stand-in compiles.

C++ cannot parse a chevron launch, so the host build compiles a copy of each .cu file in which

    Kernel<<<grid, block[, sharedBytes[, stream]]>>>(args)

reads  ::host_stand_in::ChevronLaunch<Kernel>(grid, block[, sharedBytes[, stream]])(args).
As nvcc does, it also reads chevrons written with spaces inside, `<< <` and `>> >`, as old code
writes them for compilers that took `>>>` for two tokens.

The copy opens, as nvcc's compilation does, with #include <cuda_runtime.h>, then a #line
directive naming the original; it keeps every line where it was (a line the copy adds is
followed by a #line directive), so compiler messages, __FILE__, __LINE__ and the stand-in's own
messages (a barrier's place) name the user's file and line. The file is read as the compiler
reads it: lines joined where they end in a backslash, comments, string and character literals
(raw ones with their prefixes too) left alone, and the groups an `#if 0` leaves out skipped.
Launches and device functions made by macros are rewritten inside the macro: a macro that holds
a whole launch's head (`#define GO K<<<grid, block>>>`), or only its chevrons
(`#define CONFIG(g, b) <<<g, b>>>`, whose uses `K CONFIG(g, b)(args)` are rewritten too).
A launch of a kernel template or of an overloaded kernel defined in the file or a header it
copies goes through a function declared after the kernel, of its template head and parameters,
so that C++ chooses the kernel as it would for a call (deduced_launches.py).
Each kernel that is no template and has no overload is registered with the stand-in after its
body, so that a launch by its untyped address runs it. Functions that run only on the device
are compiled without the two warnings that nvcc does not
give for device code (an unused parameter, a signed-unsigned comparison), by pragmas on lines
of their own, so the user's columns stay as they were. A device function that calls malloc or
free gets the device heap's, declared after the brace that opens its body (a __host__ __device__
function, the heap of the side it runs on). `#pragma unroll N`
becomes GCC's spelling; without a literal count, GCC decides the unrolling itself, so the hint is dropped.
`extern __shared__ T name[];` (or `a[], b[]`) becomes OSTREL_EXTERN_SHARED(name, T) for each name, a reference to the block's
dynamic shared memory, and every other __shared__ variable is followed by
OSTREL_KEEP_SHARED(name), which keeps it NaN-filled at each block start where GCC does not put
it in its section. What the stand-in cannot run, inline PTX (asm) and a launch inside device
code (dynamic parallelism), becomes an error that names it, where the compiler compiles it: not
in a branch that an #if leaves out. A launch the rewrite cannot read stops it with a message
that names the form and the line.

Headers that the file includes in quotes (beside it, below it or above it: "../common/x.h")
are copied the same way when they need it, below the copy's folder, where the compiler finds
them first. Every such header read goes into the dependency list, so that a header that gains a
launch later is copied then; the copies of the last run are removed first, so that a header that
lost its launches is read from its place again.

Usage: rewrite_chevrons.py [--keep PATH]... SOURCE OUTPUT [DEPFILE]
(--keep: a header, or a folder of headers, never copied: the project's own)
"""

import bisect
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import deduced_launches  # noqa: E402 (beside this file, in the toolkit's share/ folder too)

LAUNCH = "::host_stand_in::ChevronLaunch<"
OPENING = {"(": ")", "[": "]", "{": "}"}
CLOSING = {")", "]", "}"}
BYTE_ORDER_MARK = "\ufeff"
# The folder a copy of a header included from above ("../x.h") goes to, in place of "..".
UP = "__up__"


# The chevrons, also with space between the shift and the third angle (`K<< <g, b>> >(x)`).
OPEN_CHEVRONS = re.compile(r"<<\s*<")
CLOSE_CHEVRONS = re.compile(r">>\s*>")


class RewriteError(Exception):
    def __init__(self, offset, message):
        super().__init__(message)
        self.offset = offset


# A backslash at the end of a line joins it to the next, as the compiler's second phase does
# (GCC's too when spaces follow the backslash).
LINE_SPLICE = re.compile(r"\\[ \t]*\r?\n")


def spliced(text):
    """The text with its lines joined where they end in a backslash, and the offset in text of
    each of its characters (and of its end)."""
    pieces, origin, at = [], [], 0
    for match in LINE_SPLICE.finditer(text):
        pieces.append(text[at:match.start()])
        origin.extend(range(at, match.start()))
        at = match.end()
    pieces.append(text[at:])
    origin.extend(range(at, len(text) + 1))
    return "".join(pieces), origin


RAW_STRING = re.compile(r'(?:u8|u|U|L)?R"([^ ()\\\t\n]{0,16})\(')


def code_only(text, literals=True):
    """The text with comments and literals blanked out (line breaks kept), so that offsets match;
    with literals false, comments alone."""
    out = list(text)
    i, n = 0, len(text)

    def blank(start, end, literal=True):
        if literal and not literals:
            return
        for k in range(start, end):
            if out[k] != "\n":
                out[k] = " "

    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            blank(i, end, literal=False)
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            blank(i, end, literal=False)
            i = end
        elif c.isalpha() or c == "_":
            # A name, or the prefix of a literal (u8R"(...)", L"...").
            match = RAW_STRING.match(text, i)
            if match:
                close = ")" + match.group(1) + '"'
                end = text.find(close, match.end())
                end = n if end < 0 else end + len(close)
                blank(match.end() - len(match.group(1)) - 1, end)
                i = end
                continue
            while i < n and (text[i].isalnum() or text[i] == "_"):
                i += 1
        elif c in "\"'":
            end = i + 1
            while end < n and text[end] != c and text[end] != "\n":
                end += 2 if text[end] == "\\" else 1
            end = min(end + 1, n)
            blank(i + 1, end - 1)
            i = end
        elif c.isdigit() or (c == "." and i + 1 < n and text[i + 1].isdigit()):
            # A number: its digit separators (1'000) are no character literals.
            end = i + 1
            while end < n and (text[end].isalnum() or text[end] in "_.'" or
                               (text[end] in "+-" and text[end - 1] in "eEpP")):
                end += 1
            i = end
        else:
            i += 1
    return "".join(out)


DIRECTIVE = re.compile(r"^[ \t]*#[ \t]*(\w*)([^\n]*)", re.MULTILINE)
OPENS_GROUP = {"if", "ifdef", "ifndef"}


class Directives:
    """The preprocessor lines of a file's code (lines already joined): where each starts and
    ends, its name (define, if, ...) and the rest of it."""

    def __init__(self, code):
        self.found = [(m.start(), m.end(), m.group(1), m.group(2)) for m in DIRECTIVE.finditer(code)]
        self.starts = [d[0] for d in self.found]

    def holding(self, offset):
        """The directive that holds offset, or None."""
        k = bisect.bisect_right(self.starts, offset) - 1
        if k >= 0 and self.found[k][0] <= offset < self.found[k][1]:
            return self.found[k]
        return None

    def between(self, start, end):
        return [d for d in self.found if start <= d[0] < end]

    def group_start(self, start, end):
        """A place at or before start from which the conditional groups up to end are whole, so
        that a line put there is compiled whichever branch is taken; None if there is none."""
        while True:
            depth, inside = 0, False
            for _, _, name, _ in self.between(start, end):
                if name in OPENS_GROUP:
                    depth += 1
                elif name in ("elif", "else", "endif") and depth == 0:
                    inside = True
                    break
                elif name == "endif":
                    depth -= 1
            if not inside:
                return start
            depth = 0
            for begin, _, name, _ in reversed(self.between(0, start)):
                if name == "endif":
                    depth += 1
                elif name in OPENS_GROUP:
                    if depth == 0:
                        start = begin
                        break
                    depth -= 1
            else:
                return None


def blank_left_out(code, directives):
    """The code with the branches that an #if 0 (or #if false, or a branch after #if 1) leaves
    out blanked, directives in them too: old code or prose, which is never compiled."""
    out = list(code)
    groups = []  # for each open group: [its #if's own group left out, a branch surely taken, left out]

    def literal(condition):
        return {"0": False, "false": False, "1": True, "true": True}.get(condition.strip())

    def blank(start, end):
        for k in range(start, end):
            if out[k] != "\n":
                out[k] = " "

    left_out_from = None
    for start, end, name, rest in directives.found:
        conditional = name in OPENS_GROUP or name in ("elif", "else", "endif")
        if left_out_from is not None:
            blank(left_out_from, end if not conditional else start)
        if name in OPENS_GROUP:
            outer = bool(groups) and groups[-1][2]
            value = literal(rest) if name == "if" else None
            groups.append([outer, value is True, outer or value is False])
        elif name in ("elif", "else") and groups:
            value = literal(rest) if name == "elif" else True
            group = groups[-1]
            group[2] = group[0] or group[1] or value is False
            group[1] = group[1] or value is True
        elif name == "endif" and groups:
            groups.pop()
        if conditional:
            left_out_from = end if groups and groups[-1][2] else None
        elif left_out_from is not None:
            left_out_from = end
    if left_out_from is not None:
        blank(left_out_from, len(out))
    return "".join(out)


def _skip_space_back(code, j):
    while j >= 0 and code[j].isspace():
        j -= 1
    return j


def kernel_start(code, launch, lowest=0):
    """Where the kernel's name before the <<< at offset launch starts: a name, qualified or not,
    with template arguments or not (ns::Conv<16, (A > B)>); None if there is none."""
    j = _skip_space_back(code, launch - 1)
    while True:
        if j >= lowest and code[j] == ">":
            angles, parens = 0, 0
            while j >= lowest:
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
        while j >= lowest and (code[j].isalnum() or code[j] == "_"):
            j -= 1
        if j == end or code[j + 1].isdigit():
            return None
        start = j + 1
        k = _skip_space_back(code, j)
        if k >= lowest + 1 and code[k] == ":" and code[k - 1] == ":":
            start = k - 1
            k = _skip_space_back(code, k - 2)
            if k >= lowest and (code[k].isalnum() or code[k] in "_>"):
                j = k
                continue
        return start


def configuration_end(code, launch, bound, arguments_follow):
    """The span of the >>> that closes the configuration opened at launch: the first at no
    depth of brackets, so `>>` inside parentheses stays an operator."""
    depth, j = 0, OPEN_CHEVRONS.match(code, launch).end()
    while j < bound:
        ch = code[j]
        closing = CLOSE_CHEVRONS.match(code, j, bound) if depth == 0 and ch == ">" else None
        if ch in OPENING:
            depth += 1
        elif ch in CLOSING:
            depth -= 1
        elif closing:
            k = closing.end()
            while k < bound and code[k].isspace():
                k += 1
            if arguments_follow and (k >= bound or code[k] != "("):
                raise RewriteError(launch, "a kernel launch needs its arguments in parentheses after >>>")
            return closing.start(), closing.end()
        j += 1
    raise RewriteError(launch, "a kernel launch's <<< has no closing >>>")


KEYWORDS_BEFORE_AN_EXPRESSION = {"return", "case", "else", "do", "throw", "co_return", "co_yield", "co_await"}


def expression_start(code, launch, lowest=0):
    """Where the expression before the <<< at offset launch starts, when it is one that a launch
    through a pointer takes: names, members, calls, subscripts and parenthesised parts
    ((*table[i]), kernels[i], plan->kernel); None if there is none."""
    j = _skip_space_back(code, launch - 1)
    start = None
    while j >= lowest:
        if code[j] in ")]":
            depth = 0
            while j >= lowest:
                depth += code[j] in CLOSING
                depth -= code[j] in OPENING
                if depth == 0:
                    break
                j -= 1
            if j < lowest:
                return None
            start, j = j, _skip_space_back(code, j - 1)
            if j >= lowest and (code[j] in ")]" or code[j].isalnum() or code[j] == "_"):
                continue  # what is called or subscripted, unless a keyword (below)
        elif code[j].isalnum() or code[j] == "_":
            end = j
            while j >= lowest and (code[j].isalnum() or code[j] == "_"):
                j -= 1
            if code[j + 1:end + 1] in KEYWORDS_BEFORE_AN_EXPRESSION or code[j + 1].isdigit():
                break
            start, j = j + 1, _skip_space_back(code, j)
        else:
            break
        if j >= lowest + 1 and code[j - 1:j + 1] in ("->", "::"):
            j = _skip_space_back(code, j - 2)
        elif j >= lowest and code[j] == ".":
            j = _skip_space_back(code, j - 1)
        else:
            break
    return start


THROUGH = "::host_stand_in::ChevronLaunchThrough("


def pointer_declared(code, name):
    """Whether the file declares name as a variable that holds a function's address."""
    name = re.escape(name)
    return any(re.search(pattern, code) for pattern in (
        r"\(\s*\*\s*(?:const\s+)?" + name + r"\s*\)\s*\(",
        r"\bauto\s*\*?\s*(?:const\s+)?" + name + r"\s*=",
        r"\bdecltype\s*\([^;]*\)\s*\*?\s*(?:const\s+)?" + name + r"\s*=",
    ))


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
    """Replaces an asm statement, up to its closing parenthesis, with the error."""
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
    return (match.start(), min(j + 1, len(code)), INLINE_PTX_ERROR)


DEVICE_QUALIFIER = r"\b(?:__global__|__device__)\b"
DEFINE = re.compile(r"[ \t]*#[ \t]*define[ \t]+([A-Za-z_]\w*)(\([^)]*\))?[ \t]*")
DYNAMIC_PARALLELISM_ERROR = ('_Pragma("GCC error \\"a kernel launch in device code (dynamic parallelism) is not '
                             'offered by the host stand-in\\"") ')


def head_macros(code, directives):
    """The macros that make a device function's head (#define KERNEL(name) __global__ void
    name(float* out)), whose uses stand for __global__ or __device__."""
    names = []
    for start, end, name, _ in directives.found:
        if name != "define":
            continue
        body = code[start:end]
        if re.search(DEVICE_QUALIFIER, body) and not re.search(r"\b__host__\b", body) and "{" not in body:
            names.append(DEFINE.match(body).group(1))
    return names


def function_body(code, j, bound):
    """(opening, closing) of the body of the function whose head starts at j, or None when the
    declaration there defines no function."""
    depth, parameters = 0, False
    while j < bound:
        ch = code[j]
        if ch == "(":
            depth += 1
            parameters = True
        elif ch == ")":
            depth -= 1
        elif depth == 0 and ch in ";={":
            break
        j += 1
    if j >= bound or code[j] != "{" or not parameters:
        return None
    start, depth = j, 0
    while j < bound:
        if code[j] == "{":
            depth += 1
        elif code[j] == "}":
            depth -= 1
            if depth == 0:
                break
        j += 1
    return (start, j)


def device_functions(code, directives, host_too=False):
    """(declaration start, body start, body end, directive or None, whether its warnings can be
    quieted) of every function defined to run only on the device: declared __global__ or
    __device__ (or by a macro that says so), not __host__ too; with host_too, of those declared
    __host__ __device__ instead. A function inside a macro is found there, its declaration
    starting in it."""
    macros = head_macros(code, directives)
    qualifier = re.compile("|".join([DEVICE_QUALIFIER] + [r"\b" + re.escape(m) + r"\b" for m in macros]))
    # The code outside directives, where a function's head may run across #if lines.
    flat = list(code)
    for start, end, _, _ in directives.found:
        flat[start:end] = " " * (end - start)
    flat = "".join(flat)
    bodies = []
    for match in qualifier.finditer(code):
        if bodies and match.start() < bodies[-1][2]:
            continue
        directive = directives.holding(match.start())
        if directive:
            if directive[2] != "define" or match.group(0) in macros:
                continue
            body = function_body(code, match.end(), directive[1])
            if not body:
                continue  # a head macro: its uses are the functions
            opening = DEFINE.match(code, directive[0]).end()
            start = max([code.rfind(c, opening, match.start()) for c in ";{}"] + [opening - 1]) + 1
        else:
            body = function_body(flat, match.end(), len(flat))
            if not body:
                continue
            start = max(flat.rfind(c, 0, match.start()) for c in ";{}") + 1
            while start < match.start() and flat[start].isspace():
                start += 1
        while start < match.start() and code[start].isspace():
            start += 1
        if bool(re.search(r"\b__host__\b", code[start:match.start()] + code[match.end():body[0]])) != host_too:
            continue
        if re.search(r"(?<!\])\]\s*$", code[start:match.start()]):
            # A device lambda, inside an expression, where no pragma may go: nothing to quiet.
            bodies.append((start, body[0], body[1], None, False))
            continue
        bodies.append((start, body[0], body[1], directive, True))
    return bodies


# A device function's malloc and free are the device heap's: declared in its body, they hide the
# C library's there alone (std::malloc, a member's free are not these calls).
DEVICE_HEAP_CALL = re.compile(r"(?<![\w.:>])(?:malloc|free)\s*\(")
DEVICE_HEAP = " using ::host_stand_in::device_heap::malloc, ::host_stand_in::device_heap::free;"
# A function of both sides gets the heap of the side it runs on, chosen as it runs.
EITHER_HEAP = " using ::host_stand_in::either_heap::malloc, ::host_stand_in::either_heap::free;"


# Words before a parenthesis in a kernel's head that are not its name.
NOT_A_KERNEL_NAME = {"__launch_bounds__", "__maxnreg__", "__cluster_dims__", "__attribute__", "__declspec", "alignas",
                     "__align__"}


def kernel_registrations(code, functions, chosen=frozenset()):
    """A registration after the body of each kernel that is no template and has no overload in
    the file, nor among chosen (the translation unit's templates and overloads), in the kernel's
    own scope, so that a launch by its untyped address (cudaLaunchKernel((void*)K, ...)) runs it
    before any typed use has shown the stand-in its type."""
    kernels = []
    for start, body_start, body_end, directive, _ in functions:
        head = re.sub(r"^[ \t]*#[^\n]*", " ", code[start:body_start], flags=re.M)
        if directive is not None or not re.search(r"\b__global__\b", head) or re.match(r"\s*template\b", head):
            continue
        names = [m for m in re.finditer(r"([A-Za-z_]\w*)\s*\(", head) if m.group(1) not in NOT_A_KERNEL_NAME]
        if names and not head[:names[0].start()].rstrip().endswith("::"):
            kernels.append((names[0].group(1), body_end))
    defined = [name for name, _ in kernels]
    # Named by the kernel, which one scope defines once, so that .cu files included into one
    # another (as old programs include theirs) give names of their own.
    return [(end + 1, end + 1, f" [[maybe_unused]] static const bool ostrel_known_kernel_{name} = "
                               f"::host_stand_in::RegisterKernel(&{name});")
            for name, end in kernels if defined.count(name) == 1 and name not in chosen]


# The untyped address of a kernel template's specialisation ((void*)K<float>,
# reinterpret_cast<const void*>(&K<float>)), as cudaLaunchKernel takes it.
UNTYPED_CAST = re.compile(r"\(\s*(?:const\s+)?void\s*\*\s*\)\s*|"
                          r"\breinterpret_cast\s*<\s*(?:const\s+)?void\s*\*\s*>\s*\(\s*")
SPECIALISATION = re.compile(r"&?\s*(?:::\s*)?(?:[A-Za-z_]\w*\s*::\s*)*([A-Za-z_]\w*)\s*<")


def specialisation_registrations(code, chosen):
    """Each untyped address of a specialisation of a kernel template among chosen goes through
    RegisteredKernel, so that a launch by that address (cudaLaunchKernel) runs it."""
    edits = []
    for cast in UNTYPED_CAST.finditer(code):
        named = SPECIALISATION.match(code, cast.end())
        if not named or named.group(1) not in chosen:
            continue
        end = deduced_launches.closing(code, named.end() - 1)
        if end > 0:
            edits.append((cast.end(), cast.end(), "::host_stand_in::RegisteredKernel("))
            edits.append((end + 1, end + 1, ")"))
    return edits


# nvcc's device compiler warns of neither, and GCC would fail a build with warnings as errors:
# kernels that read the mask from constant memory leave its parameter unused, and int indices
# meet unsigned sizes.
QUIET_WARNINGS = ("GCC diagnostic push", 'GCC diagnostic ignored "-Wunused-parameter"',
                  'GCC diagnostic ignored "-Wsign-compare"')
LOUD_WARNINGS = ("GCC diagnostic pop",)


def pragma_operators(pragmas):
    return "".join('_Pragma("' + p.replace('"', '\\"') + '") ' for p in pragmas)


def pragma_lines(pragmas):
    return "".join("#pragma " + p + "\n" for p in pragmas)


# An extern __shared__ array, which C++ cannot make the block's one buffer of dynamic shared
# memory: it becomes a reference to that buffer, aligned as the buffer is.
EXTERN_SHARED = re.compile(
    r"\bextern\s+__shared__\s+((?:[^;\[\]{}()]|\([^()]*\))*?\s)([A-Za-z_]\w*\s*\[\s*\](?:\s*,\s*[A-Za-z_]\w*\s*\[\s*\])*)\s*;")
EXTERN_SHARED_NAME = re.compile(r"([A-Za-z_]\w*)\s*\[")
ALIGNMENT = re.compile(r"\b(?:__align__|alignas)\s*\([^()]*\)")


# A __shared__ declaration, after which the copy fills each variable it declares where their
# section cannot (see OSTREL_KEEP_SHARED): one name or several (`float a[N], b[N];`), each with
# or without array sides.
SHARED_VARIABLE = re.compile(
    r"\b(extern\s+)?__shared__\s+(?:[^;\[\]{}()=,]|\([^()]*\))*?\s"
    r"([A-Za-z_]\w*\s*(?:\[[^\[\];]*\]\s*)*(?:,\s*\**\s*[A-Za-z_]\w*\s*(?:\[[^\[\];]*\]\s*)*)*);")
SHARED_VARIABLE_NAME = re.compile(r"(?:^|,)\s*\**\s*([A-Za-z_]\w*)")


def extern_shared_edit(match):
    """One reference for each name the declaration lists (`extern __shared__ float a[], b[];`)."""
    element = " ".join(ALIGNMENT.sub(" ", match.group(1)).split())
    names = EXTERN_SHARED_NAME.findall(match.group(2))
    return (match.start(), match.end(), " ".join(f"OSTREL_EXTERN_SHARED({name}, {element});" for name in names))


def prefix_place(code, logical, directives, start):
    """Where a launch's prefix goes, so that the launch's own line keeps its columns: at the end of
    the line before, when the kernel's name opens its line and that line ends in code, not in a
    comment or a directive; else None (it goes before the name)."""
    line = code.rfind("\n", 0, start)
    if line < 0 or code[line + 1:start].strip() or logical[line + 1:start].strip():
        return None
    previous = code.rfind("\n", 0, line) + 1
    if directives.holding(previous) or len(code[previous:line].rstrip()) != len(logical[previous:line].rstrip()):
        return None
    return line - 1 if line > 0 and code[line - 1] == "\r" else line


def chooser(name):
    """A lambda that launches, by its ostrel_launch_ function, the kernel a macro's launch names
    (ns::K<float>), with the arguments that follow the macro's use."""
    offset, _ = deduced_launches.split_name(name)
    return ("::host_stand_in::DeducedLaunch([](const ::host_stand_in::LaunchSite& ostrel_site, auto&&... "
            f"ostrel_arguments) {{ {name[:offset]}{deduced_launches.PREFIX}{name[offset:]}(ostrel_site, "
            "static_cast<decltype(ostrel_arguments)&&>(ostrel_arguments)...); })")


def deduced_launch_edits(code, spelled, start, launch, opening_end, end, after_end, in_macro):
    """The edits of a launch of a kernel that C++ chooses from the arguments (deduced_launches.py):
    K<<<g, b>>>(args) becomes ostrel_launch_K(::host_stand_in::LaunchSite(g, b), args); in a macro,
    whose uses give the arguments, DeducedLaunch(chooser)(g, b)."""
    name = spelled[start:launch].rstrip()
    if in_macro:
        return [(start, start + len(name), chooser(name)), (launch, opening_end, "("), (end, after_end, ")")]
    offset, _ = deduced_launches.split_name(name)
    paren = after_end
    while code[paren].isspace():
        paren += 1
    first = paren + 1
    while first < len(code) and code[first].isspace():
        first += 1
    return [(start + offset, start + offset, deduced_launches.PREFIX),
            (launch, opening_end, "(" + deduced_launches.SITE),
            (end, paren + 1, ")" if first < len(code) and code[first] == ")" else "), ")]


def launch_edits(code, logical, directives, bodies, deduced=frozenset(), spelled=None):
    """The edits of every chevron launch, and of the uses of macros that hold only chevrons;
    deduced: the kernels whose launches C++ chooses from the arguments; spelled: the text without
    its comments, literals kept, from which their names are copied."""
    spelled = logical if spelled is None else spelled
    edits, after_last = [], -1
    configuration_macros = []
    for match in OPEN_CHEVRONS.finditer(code):
        launch = match.start()
        if launch < after_last:
            continue
        directive = directives.holding(launch)
        in_macro = directive is not None and directive[2] == "define"
        bound = directive[1] if directive else len(code)
        lowest = DEFINE.match(code, directive[0]).end() if in_macro else 0
        start = kernel_start(code, launch, lowest)
        end, after_end = configuration_end(code, launch, bound, arguments_follow=not in_macro)
        through = False
        before = _skip_space_back(code, start - 1) if start is not None else -1
        member = before >= lowest and (code[before] == "." or code[before - 1:before + 1] == "->")
        if start is None or member or (re.fullmatch(r"[A-Za-z_]\w*", code[start:launch].strip())
                                       and pointer_declared(code, code[start:launch].strip())):
            # A launch through a pointer, or of the kernel an expression gives (kernels[i]).
            start = expression_start(code, launch, lowest)
            through = start is not None
        if start is None and in_macro and _skip_space_back(code, launch - 1) < lowest:
            # The macro holds only the chevrons: its uses name the kernel.
            configuration_macros.append(DEFINE.match(code, directive[0]).group(1))
        elif start is None:
            head = code[max(code.rfind("\n", 0, launch) + 1, launch - 40):launch].strip()
            raise RewriteError(launch, f"cannot rewrite the launch of `{head}`: the host stand-in launches a kernel "
                                       "named by its name (Kernel<<<...>>>, ns::Kernel<<<...>>> or Kernel<16><<<...>>>) "
                                       "or through a pointer (kernel<<<...>>>, kernels[i]<<<...>>>)")
        else:
            if any(b[1] < launch < b[2] for b in bodies):
                edits.append((start, start, DYNAMIC_PARALLELISM_ERROR))
            if not through and deduced_launches.split_name(code[start:launch].rstrip())[1] in deduced:
                edits.extend(deduced_launch_edits(code, spelled, start, launch, match.end(), end, after_end, in_macro))
                after_last = after_end
                continue
            place = None if in_macro else prefix_place(code, logical, directives, start)
            edits.append((place, place, " " + (THROUGH if through else LAUNCH)) if place is not None else
                         (start, start, THROUGH if through else LAUNCH))
        # With the prefix on the line before, the chevrons' replacements keep their width too.
        keep_width = start is not None and not in_macro and prefix_place(code, logical, directives, start) is not None
        opening = ", " if through else ">(" if start is not None else "("
        edits.append((launch, match.end(), opening.ljust(match.end() - launch) if keep_width else opening))
        edits.append((end, after_end, ")".ljust(after_end - end) if keep_width else ")"))
        after_last = after_end
    for macro in configuration_macros:
        for use in re.finditer(r"\b" + re.escape(macro) + r"\b", code):
            if directives.holding(use.start()):
                continue
            start = kernel_start(code, use.start())
            if start is None:
                raise RewriteError(use.start(), f"cannot rewrite the launch by `{macro}`: the host stand-in launches "
                                                "a kernel named by its name before it")
            name = spelled[start:use.start()].rstrip()
            if deduced_launches.split_name(name)[1] in deduced:
                edits.append((start, start + len(name), chooser(name)))
                continue
            edits.append((start, start, LAUNCH))
            edits.append((use.start(), use.start(), ">"))
    return edits


STRING_PIECE = r'(?:(?:u8|u|U|L)?"[^"\n]*"|(?<!#)#[ \t]*[A-Za-z_]\w*(?![ \t]*#))'
STRINGS = re.compile(STRING_PIECE + r"(?:[ \t]*" + STRING_PIECE + r")*")


def spelling_edits(code, directives):
    """A macro that turns an argument holding a launch into a string (#__VA_ARGS__, #call) would
    give the rewritten launch's text: its strings go through LaunchSpelling, which spells the
    launch as written again."""
    edits = []
    for start, end, name, _ in directives.found:
        define = DEFINE.match(code, start) if name == "define" else None
        if not define or not define.group(2):
            continue
        body = code[define.end():end]
        if not re.search(r"(?<!#)#[ \t]*[A-Za-z_]", body):
            continue
        holds_a_launch = False
        for use in re.finditer(r"\b" + re.escape(define.group(1)) + r"\s*\(", code):
            if directives.holding(use.start()):
                continue
            depth, j = 0, use.end() - 1
            while j < len(code):
                depth += code[j] == "("
                depth -= code[j] == ")"
                if depth == 0:
                    break
                j += 1
            holds_a_launch = holds_a_launch or OPEN_CHEVRONS.search(code, use.end(), j) is not None
        if not holds_a_launch:
            continue
        for run in STRINGS.finditer(code, define.end(), end):
            if re.search(r"(?<!#)#[ \t]*[A-Za-z_]", run.group(0).replace('"', " ")):
                edits.append((run.start(), run.start(), "::host_stand_in::LaunchSpelling("))
                edits.append((run.end(), run.end(), ")"))
    return edits


class Edits:
    """The changes to a file's text, made on its joined lines and placed back on the original's."""

    def __init__(self, text, source_name, deduced=frozenset()):
        self.text = text
        self.deduced = deduced
        self.logical, self.origin = spliced(text)
        self.spelled = code_only(self.logical, literals=False)
        self.code = code_only(self.logical)
        self.directives = Directives(self.code)
        self.code = blank_left_out(self.code, self.directives)
        self.quoted_name = source_name.replace("\\", "\\\\").replace('"', '\\"')
        self.inline = []  # (start, end, replacement), in joined offsets
        self.lines = []  # (original line start, text of whole lines to put there)

    def line_start(self, offset):
        """The start of offset's line when only spaces come before offset on it, else None."""
        start = self.code.rfind("\n", 0, offset) + 1
        return start if self.logical[start:offset].strip() == "" else None

    def add_lines(self, at, lines):
        """Whole lines before the line that starts at joined offset at, then a #line directive
        that numbers the rest as the original does."""
        original = self.origin[at]
        number = self.text.count("\n", 0, original) + 1
        self.lines.append((original, lines + f'#line {number} "{self.quoted_name}"\n'))

    def quiet_device_function(self, start, body_end, directive):
        if directive is None:
            start = self.directives.group_start(start, body_end)
        at = self.line_start(start) if start is not None and directive is None else None
        if at is None:
            if start is None:
                return  # a head across #if lines that a line before it cannot cover
            self.inline.append((start, start, pragma_operators(QUIET_WARNINGS)))
            self.inline.append((body_end + 1, body_end + 1, " " + pragma_operators(LOUD_WARNINGS).rstrip()))
            return
        self.add_lines(at, pragma_lines(QUIET_WARNINGS))
        after = self.code.find("\n", body_end)
        if after < 0:
            self.lines.append((len(self.text), "\n" + pragma_lines(LOUD_WARNINGS)))
        elif self.logical[body_end + 1:after].strip() != self.code[body_end + 1:after].strip():
            # A comment or literal follows the body on its line and may run on: the pop stays there.
            self.inline.append((body_end + 1, body_end + 1, " " + pragma_operators(LOUD_WARNINGS).rstrip()))
        else:
            self.add_lines(after + 1, pragma_lines(LOUD_WARNINGS))

    def collect(self):
        code, text = self.code, self.logical
        functions = device_functions(code, self.directives)
        for start, body_start, body_end, directive, quieted in functions:
            if quieted:
                self.quiet_device_function(start, body_end, directive)
            if DEVICE_HEAP_CALL.search(code, body_start, body_end):
                self.inline.append((body_start + 1, body_start + 1, DEVICE_HEAP))
        for _, body_start, body_end, _, _ in device_functions(code, self.directives, host_too=True):
            if DEVICE_HEAP_CALL.search(code, body_start, body_end):
                self.inline.append((body_start + 1, body_start + 1, EITHER_HEAP))
        self.inline.extend(launch_edits(code, text, self.directives, functions, self.deduced, self.spelled))
        for start, body_start, body_end in self.kernel_heads(functions):
            made = deduced_launches.twin(" ".join(self.spelled[start:body_start].split()), self.deduced)
            if made:
                self.inline.append((body_end + 1, body_end + 1, made))
        self.inline.extend(kernel_registrations(code, functions, self.deduced))
        self.inline.extend(specialisation_registrations(code, self.deduced))
        self.inline.extend(spelling_edits(code, self.directives))
        for match in PRAGMA_UNROLL.finditer(code):
            count = gcc_unroll_count(match.group(2))
            self.inline.append((match.start(), match.end(), match.group(1) + "GCC unroll " + count if count else ""))
        # The same in a macro: _Pragma("unroll 4").
        for match in UNROLL_OPERATOR.finditer(code):
            pragma = re.fullmatch(r"\s*unroll\b(.*)", text[match.start(1):match.end(1)], re.DOTALL)
            if pragma:
                count = gcc_unroll_count(pragma.group(1))
                self.inline.append((match.start(), match.end(), f'_Pragma("GCC unroll {count}")' if count else ""))
        for match in INLINE_ASM.finditer(code):
            self.inline.append(inline_ptx_edit(code, match))
        for match in EXTERN_SHARED.finditer(code):
            self.inline.append(extern_shared_edit(match))
        for match in SHARED_VARIABLE.finditer(code):
            if not match.group(1):
                names = SHARED_VARIABLE_NAME.findall(match.group(2))
                self.inline.append((match.end(), match.end(), "".join(f" OSTREL_KEEP_SHARED({name});" for name in names)))
        return self

    def kernel_heads(self, functions=None):
        """(declaration start, body start, body end) of each kernel defined outside a macro, whose head
        crosses no directive."""
        if functions is None:
            functions = device_functions(self.code, self.directives)
        return [(start, body_start, body_end) for start, body_start, body_end, directive, _ in functions
                if directive is None and not self.directives.between(start, body_start)
                and re.search(r"\b__global__\b", self.code[start:body_start])]

    def kernel_heads_text(self):
        """The head of each kernel defined here, as kernel_heads finds them."""
        return [self.spelled[start:body_start] for start, body_start, _ in self.kernel_heads()]

    def chosen_kernels(self):
        """The kernels of this text that C++ must choose from a launch's arguments."""
        return deduced_launches.kernel_names(self.kernel_heads_text())

    def any(self):
        return bool(self.inline or self.lines)

    def apply(self):
        """The original text with every change made; a replaced span's line breaks (and line
        joins) follow its replacement, so that every line stays where it was."""
        placed = []
        for start, end, replacement in self.inline:
            begin = self.origin[start]
            finish = self.origin[end - 1] + 1 if end > start else begin
            span = self.text[begin:finish]
            joins = len(LINE_SPLICE.findall(span))
            breaks = span.count("\n") - joins
            placed.append((begin, finish, replacement + "\\\n" * joins + "\n" * breaks))
        placed.extend((at, at, lines) for at, lines in self.lines)
        # At one offset: whole lines first, then what goes inside the line.
        placed.sort(key=lambda edit: (edit[0], edit[1], not edit[2].endswith("\n")))
        pieces, at = [], 0
        for start, end, replacement in placed:
            pieces.append(self.text[at:max(start, at)])
            pieces.append(replacement)
            at = max(at, end)
        pieces.append(self.text[at:])
        return "".join(pieces)


def rewrite(text, source_name, implicit_include=True, extra=(), deduced=None):
    """The copy of text, named source_name in its messages; extra: more (start, end, replacement)
    edits, in offsets of the joined lines; deduced: the kernels of the translation unit whose
    launches C++ chooses from the arguments (by default, those of text)."""
    mark = ""
    if text.startswith(BYTE_ORDER_MARK):
        mark, text = BYTE_ORDER_MARK, text[1:]
    if deduced is None:
        deduced = Edits(text, source_name).chosen_kernels()
    edits = Edits(text, source_name, deduced).collect()
    edits.inline.extend(extra)
    opening = "#include <cuda_runtime.h>\n" if implicit_include else ""
    # A byte-order mark stays first, where the compiler skips it.
    return mark + opening + '#line 1 "' + edits.quoted_name + '"\n' + edits.apply()


QUOTED_INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"\n]*)"', re.MULTILINE)


def read(path):
    with open(path, encoding="utf-8", errors="surrogateescape", newline="") as file:
        return file.read()


def local_headers(text, folder):
    """(name, start, end) of each file that a file includes in quotes and that lies beside it,
    below it or above it, as the compiler finds them first; start and end bound the name, in
    offsets of the joined lines."""
    logical, _ = spliced(text[1:] if text.startswith(BYTE_ORDER_MARK) else text)
    code = code_only(logical)
    code = blank_left_out(code, Directives(code))
    found = []
    for match in QUOTED_INCLUDE.finditer(code):
        name = logical[match.start(1):match.end(1)]
        if not os.path.isabs(name) and os.path.isfile(os.path.join(folder, name)):
            found.append((name, match.start(1), match.end(1)))
    return found


class Rewrite:
    """A source file's copy, and the copies of the headers it includes that need rewriting too (a
    launch in a header, say) or that include one, with what those include in turn: written below
    the copy's folder, under the names they are included by (a header from above, under UP in
    place of each ".."), where the compiler finds them before the originals."""

    def __init__(self, kept, main_source):
        self.main_source = main_source
        self.needs = {}
        self.read = []  # every header looked at, for the build to rewrite again when one changes
        self.copies = {}  # original header -> its copy
        self.kept = [os.path.normpath(path) for path in kept]
        self.deduced = None  # the translation unit's kernels that C++ chooses from a launch's arguments

    def copyable(self, header):
        """Whether a header may be copied: not one of those the include path reaches anyway (the
        project's own), which a copy would make twice."""
        return not any(header == kept or header.startswith(kept + os.sep) for kept in self.kept)

    def needed(self, path):
        if path not in self.needs:
            self.needs[path] = False  # an include cycle needs nothing more
            if path not in self.read:
                self.read.append(path)
            text = read(path)
            folder = os.path.dirname(path)
            self.needs[path] = Edits(text, path, self.deduced or frozenset()).collect().any() or any(
                self.copyable(h) and self.needed(h)
                for h in (os.path.normpath(os.path.join(folder, name)) for name, _, _ in local_headers(text, folder)))
        return self.needs[path]

    def kernel_heads(self, path, seen):
        """The heads of the kernels defined in path and in the headers it reads from beside it,
        which the copy rewrites too."""
        if path in seen:
            return []
        seen.add(path)
        text = read(path)
        folder = os.path.dirname(path)
        heads = Edits(text[1:] if text.startswith(BYTE_ORDER_MARK) else text, path).kernel_heads_text()
        for name, _, _ in local_headers(text, folder):
            header = os.path.normpath(os.path.join(folder, name))
            if self.copyable(header):
                heads += self.kernel_heads(header, seen)
        return heads

    def write(self, source, output, root, copied_header=False):
        if self.deduced is None:
            self.deduced = deduced_launches.kernel_names(self.kernel_heads(source, set()))
        text = read(source)
        folder = os.path.dirname(source)
        includes, extra = [], []
        for name, start, end in local_headers(text, folder):
            header = os.path.normpath(os.path.join(folder, name))
            if not self.copyable(header):
                continue
            if header not in self.read:
                self.read.append(header)
            # A copied header's own includes are looked for beside the copy: all of them go along.
            if header not in self.copies and not (copied_header or self.needed(header)):
                continue
            copy = self.copies.get(header)
            if copy is None:
                parts = os.path.normpath(os.path.join(os.path.dirname(output), name)).split(os.sep)
                if ".." in name.replace("\\", "/").split("/"):
                    relative = os.path.relpath(header, os.path.dirname(self.main_source)).split(os.sep)
                    parts = root.split(os.sep) + [UP if part == ".." else part for part in relative]
                copy = os.sep.join(parts)
                self.copies[header] = copy
                includes.append((header, copy))
            if ".." in name.replace("\\", "/").split("/"):
                extra.append((start, end, os.path.relpath(copy, os.path.dirname(output)).replace(os.sep, "/")))
        try:
            rewritten = rewrite(text, source, implicit_include=not copied_header, extra=extra, deduced=self.deduced)
        except RewriteError as error:
            body = text[1:] if text.startswith(BYTE_ORDER_MARK) else text
            _, origin = spliced(body)
            offset = origin[error.offset]
            line = body.count("\n", 0, offset) + 1
            column = offset - (body.rfind("\n", 0, offset) + 1) + 1
            raise SystemExit(f"{source}:{line}:{column}: error: {error}") from None
        # A copy written beside its source (a header's copy, when the output has no folder or the
        # source's own) would replace the original, and the next run would remove it as a copy.
        if os.path.exists(output) and os.path.samefile(output, source):
            raise SystemExit(f"{output}: error: the copy would replace the file it is made from: "
                             "write the output into another folder")
        if os.path.dirname(output):
            os.makedirs(os.path.dirname(output), exist_ok=True)
        with open(output, "w", encoding="utf-8", errors="surrogateescape", newline="") as file:
            file.write(rewritten)
        for header, copy in includes:
            self.write(header, copy, root, True)


def depfile_escaped(path):
    """A path as a Makefile-style dependency list spells it (Ninja reads these escapes)."""
    return path.replace("\\", "\\\\").replace(" ", "\\ ").replace("#", "\\#").replace("$", "$$")


def main(argv):
    kept = [argv[k + 1] for k in range(len(argv) - 1) if argv[k] == "--keep"]
    argv = [a for k, a in enumerate(argv) if a != "--keep" and (k == 0 or argv[k - 1] != "--keep")]
    if len(argv) not in (3, 4):
        sys.stderr.write(__doc__.strip().splitlines()[-2] + "\n")
        return 2
    source, output = argv[1], argv[2]
    # The header copies of the last run, which would be found before the originals: gone, so that
    # a header that no longer needs a copy is read from its place.
    manifest = output + ".copies"
    if os.path.exists(manifest):
        for copy in read(manifest).splitlines():
            if os.path.isfile(copy):
                os.remove(copy)
    made = Rewrite(kept, source)
    try:
        made.write(source, output, os.path.dirname(output) or ".")
    except SystemExit as error:
        sys.stderr.write(f"{error}\n")
        return 1
    with open(manifest, "w", encoding="utf-8") as file:
        file.write("".join(copy + "\n" for copy in made.copies.values()))
    if len(argv) == 4:
        # The source and the headers read, for the build to make the copy again when one of
        # them changes (never an empty list, which the build would take for a missing file).
        escaped = [depfile_escaped(path) for path in [output, source, *made.read]]
        with open(argv[3], "w", encoding="utf-8") as file:
            file.write(escaped[0] + ": " + " ".join(escaped[1:]) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
