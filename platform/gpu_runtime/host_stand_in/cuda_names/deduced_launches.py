"""The launches whose kernel C++ chooses from the arguments: of kernel templates (their template
arguments deduced, all or some) and of overloaded kernels.

ChevronLaunch<K> needs K to name one function. For a kernel K that is a template or has overloads,
the copy declares after K's body a function of K's own template head and parameters,

    template <typename T> [[maybe_unused]] static inline void ostrel_launch_K(
        const ::host_stand_in::LaunchSite& ostrel_site, T* a, int n) {
        ostrel_site.Launch<static_cast<void (*)(T* a, int n)>(&K<T>)>(a, n); }

and the launch K<<<grid, block>>>(args) calls it: ostrel_launch_K(::host_stand_in::LaunchSite(grid,
block), args). Its overloads are K's, so the call deduces, converts and chooses exactly as a call
of K would (explicit template arguments, default ones, packs, default arguments, a literal 0 for a
pointer), and a launch C++ could not call is a compile error at the launch, naming ostrel_launch_K
and why its candidates failed. It is static, as K's choice belongs to its translation unit.
"""

import re

PREFIX = "ostrel_launch_"
SITE = "::host_stand_in::LaunchSite("
OPENING = {"(": ")", "[": "]", "{": "}", "<": ">"}

# Words that end a parameter's type, never its name.
TYPE_WORDS = {"int", "char", "short", "long", "unsigned", "signed", "float", "double", "bool", "void", "auto",
              "wchar_t", "char8_t", "char16_t", "char32_t", "const", "volatile", "__restrict__", "__restrict",
              "restrict", "typename", "class", "struct", "enum"}
# Words before a parenthesis in a kernel's head that are not its name.
NOT_A_NAME = {"__launch_bounds__", "__maxnreg__", "__cluster_dims__", "__attribute__", "__declspec", "alignas",
              "__align__", "decltype", "sizeof", "alignof", "noexcept"}


def top_level_split(text, separator=","):
    """The parts of text between the separators that lie outside every bracket, <> too."""
    parts, depth, start = [], 0, 0
    for i, ch in enumerate(text):
        if ch in "([{<":
            depth += 1
        elif ch in ")]}>" and depth > 0:
            depth -= 1
        elif ch == separator and depth == 0:
            parts.append(text[start:i])
            start = i + 1
    parts.append(text[start:])
    return [part.strip() for part in parts]


def closing(text, at):
    """The offset of the bracket that closes the one at offset at, or -1."""
    depth = 0
    for i in range(at, len(text)):
        if text[i] in "([{<":
            depth += 1
        elif text[i] in ")]}>":
            depth -= 1
            if depth == 0:
                return i
    return -1


def without_default(declaration):
    """(the declaration, its default or None): split at its first `=` outside brackets."""
    depth = 0
    for i, ch in enumerate(declaration):
        if ch in "([{<":
            depth += 1
        elif ch in ")]}>" and depth > 0:
            depth -= 1
        elif ch == "=" and depth == 0 and declaration[i + 1:i + 2] != "=" and declaration[i - 1:i] not in "<>!=":
            return declaration[:i].rstrip(), declaration[i + 1:].strip()
    return declaration.rstrip(), None


def declared_name(declaration):
    """The name a parameter's declaration declares (`T* a`: a; `typename... Ts`: Ts; `float b[4]`:
    b), or None where it declares none (`int`, `typename`, `const Matrix`, `size_t`)."""
    words = re.findall(r"[A-Za-z_]\w*|::|\S", declaration.split("[", 1)[0])
    if len(words) < 2 or not re.fullmatch(r"[A-Za-z_]\w*", words[-1]) or words[-1] in TYPE_WORDS:
        return None
    before = [word for word in words[:-1] if word not in ("const", "volatile")]
    return words[-1] if before and before[-1] != "::" else None


def named(declaration, name):
    """The declaration with name given to its unnamed parameter: after the type, before any array
    sides."""
    side = declaration.find("[")
    if side < 0:
        return declaration + " " + name
    return declaration[:side].rstrip() + " " + name + declaration[side:]


def parameters(listed, invented):
    """For each parameter of a list: (its declaration named, the same with its default, the name
    as an argument: `args...` for a pack)."""
    out = []
    for k, parameter in enumerate(top_level_split(listed)):
        if not parameter or parameter == "void" and k == 0:
            continue
        declaration, default = without_default(parameter)
        name = declared_name(declaration)
        if name is None:
            name = f"{invented}{k + 1}"
            declaration = named(declaration, name)
        pack = "..." in declaration.replace(name, "")
        with_default = declaration if default is None else f"{declaration} = {default}"
        out.append((declaration, with_default, name + ("..." if pack else "")))
    return out


class KernelHead:
    """A kernel's head read from the text before its body: its template parameters, if any, its name
    and its parameters. None of the parts where the head is no plain one (a qualified name, an
    explicit specialisation)."""

    def __init__(self, head):
        self.template = None
        rest = head
        found = re.match(r"\s*template\s*<", head)
        if found:
            end = closing(head, found.end() - 1)
            if end < 0:
                raise ValueError("unclosed template head")
            self.template = head[found.end():end]
            rest = head[end + 1:]
        self.name = None
        at = 0
        while True:
            match = re.compile(r"([A-Za-z_]\w*)\s*([(<])").search(rest, at)
            if match is None:
                return
            if match.group(1) in NOT_A_NAME:
                at = max(closing(rest, match.end() - 1), match.end())
                continue
            if match.group(2) == "<" or rest[:match.start()].rstrip().endswith("::"):
                return  # an explicit specialisation, or a kernel defined by its qualified name
            self.name = match.group(1)
            self.parameters = rest[match.end():closing(rest, match.end() - 1)]
            return


def twin(head, names):
    """The ostrel_launch_ function declared after the body of the kernel whose head is head (the
    text from its declaration's start to its body, on one line), when names holds the kernel's
    name; else None."""
    try:
        kernel = KernelHead(head)
    except ValueError:
        return None
    if kernel.name is None or kernel.name not in names:
        return None
    call = parameters(kernel.parameters, "ostrel_argument_")
    function_type = ", ".join(declaration for declaration, _, _ in call)
    address = f"&{kernel.name}"
    opening = ""
    if kernel.template is not None:
        listed = parameters(kernel.template, "ostrel_parameter_")
        opening = "template <" + ", ".join(with_default for _, with_default, _ in listed) + "> "
        address += "<" + ", ".join(argument for _, _, argument in listed) + ">"
    site = "const ::host_stand_in::LaunchSite& ostrel_site"
    return (f" {opening}[[maybe_unused]] static inline void {PREFIX}{kernel.name}("
            + ", ".join([site] + [with_default for _, with_default, _ in call]) + ") { "
            f"ostrel_site.Launch<static_cast<void (*)({function_type})>({address})>("
            + ", ".join(argument for _, _, argument in call) + "); }")


def kernel_names(heads):
    """The names of the kernels among heads (each a kernel's head) that a launch must reach through
    their ostrel_launch_ function: templates, and names defined more than once."""
    seen, chosen = [], set()
    for head in heads:
        try:
            kernel = KernelHead(head)
        except ValueError:
            continue
        if kernel.name is None:
            continue
        if kernel.template is not None or kernel.name in seen:
            chosen.add(kernel.name)
        seen.append(kernel.name)
    return chosen


def split_name(name):
    """(offset of the last name's first character, the last name) of a kernel's name as a launch
    writes it (ns::Conv<16>, ::K, K)."""
    depth, end = 0, len(name)
    for i in range(len(name) - 1, -1, -1):
        if name[i] == ">":
            depth += 1
        elif name[i] == "<":
            depth -= 1
            if depth == 0:
                end = i
        elif depth == 0 and name[i] == ":":
            break
    head = name[:end].rstrip()
    match = re.search(r"[A-Za-z_]\w*$", head)
    return (match.start(), match.group(0)) if match else (None, None)
