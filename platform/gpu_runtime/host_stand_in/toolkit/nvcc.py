#!/usr/bin/env python3
"""nvcc's command line for the host stand-in: builds a CUDA program to run on the CPU.

It takes the options that CUDA makefiles pass to nvcc and runs the host compiler as nvcc would,
with the stand-in in place of the GPU: a .cu file goes through the chevron rewrite and is
compiled as C++ with <cuda_runtime.h> included first (as nvcc does) and the stand-in's header
folder before any folder the command line names (often a real toolkit's include/, whose headers
must not hide ours); .c and .cpp files go to the host compiler as nvcc passes them; the link adds
the stand-in's library. Device code is host code here, so separate compilation (-rdc, -dc,
-dlink) needs nothing more than the host linker, and architecture options have nothing to
choose. An option it does not know stops it with a message naming the option.

It lives in bin/ of a folder laid out as a CUDA toolkit (bin/, include/, lib64/, share/), found
from its own path, so a symbolic link to it works from anywhere.
"""

import os
import shlex
import subprocess
import sys
import tempfile

PROGRAM = "nvcc"
TOOLKIT = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
INCLUDE = os.path.join(TOOLKIT, "include")
LIBRARIES = os.path.join(TOOLKIT, "lib64")
REWRITE = os.path.join(TOOLKIT, "share", "host_stand_in", "rewrite_chevrons.py")
# The version of the runtime's API that the stand-in's headers describe.
VERSION = "12.0"
# The stand-in's headers are C++20: an older standard asked for compiles as this one.
LEAST_STANDARD = 20

CUDA_SUFFIXES = (".cu",)
CXX_SUFFIXES = (".cpp", ".cc", ".cxx", ".c++", ".C")
C_SUFFIXES = (".c",)
LINK_SUFFIXES = (".o", ".obj", ".a", ".so", ".lo")
LANGUAGES = {"cu": "cu", "c++": "c++", "c": "c", "none": None}


# The processor's flush to zero (MXCSR's FTZ and DAZ) takes double precision with single, where a
# GPU's --ftz=true flushes single precision alone: a kernel's doubles would change.
FTZ_REFUSED = ("--ftz=true is not offered by the host stand-in: the processor flushes double-precision "
               "values with single-precision ones, where a GPU flushes single precision alone; "
               "build without it (single-precision values below 1.2e-38 are then kept)")


class UsageError(Exception):
    pass


# Options that take a value, by every name nvcc gives them (a single or a double dash).
VALUED = {
    "o": "output", "output-file": "output",
    "I": "include", "include-path": "include",
    "isystem": "isystem", "system-include": "isystem",
    "D": "define", "define-macro": "define",
    "U": "undefine", "undefine-macro": "undefine",
    "include": "preinclude", "pre-include": "preinclude",
    "L": "libdir", "library-path": "libdir",
    "l": "library", "library": "library",
    "x": "language",
    "ccbin": "ccbin", "compiler-bindir": "ccbin",
    "Xcompiler": "xcompiler", "compiler-options": "xcompiler",
    "Xlinker": "xlinker", "linker-options": "xlinker",
    "std": "std",
    "O": "optimize", "optimize": "optimize",
    "MF": "depfile", "dependency-output": "depfile",
    "MT": "deptarget", "dependency-target-name": "deptarget",
    "rdc": "rdc", "relocatable-device-code": "rdc",
    "fmad": "fmad", "ftz": "ftz", "prec-div": "precdiv", "prec-sqrt": "precsqrt",
    "cudart": "cudart",
    "odir": "odir", "output-directory": "odir",
    "keep-dir": "keepdir",
    # What chooses among GPUs or tunes a GPU's code: one CPU device has nothing to choose.
    "arch": "ignored", "gpu-architecture": "ignored", "code": "ignored", "gpu-code": "ignored",
    "gencode": "ignored", "generate-code": "ignored", "Xptxas": "ignored", "ptxas-options": "ignored",
    "Xnvlink": "ignored", "nvlink-options": "ignored", "Xfatbin": "ignored", "fatbin-options": "ignored",
    "Xcudafe": "ignored", "maxrregcount": "ignored", "t": "ignored", "threads": "ignored",
    "default-stream": "ignored", "diag-suppress": "ignored", "extra-device-vectorization": "ignored",
    "dopt": "ignored", "split-compile": "ignored",
}
# Options without a value.
FLAGS = {
    "c": "compile", "compile": "compile",
    "dc": "devicecompile", "device-c": "devicecompile",
    "dw": "devicecompile", "device-w": "devicecompile",
    "dlink": "devicelink", "device-link": "devicelink",
    "lib": "archive",
    "shared": "shared",
    "E": "preprocess", "preprocess": "preprocess",
    "cuda": "hostsource",
    "M": "deps", "generate-dependencies": "deps",
    "MM": "nonsystemdeps", "generate-nonsystem-dependencies": "nonsystemdeps",
    "MD": "depswithcompile", "generate-dependencies-with-compile": "depswithcompile",
    "MMD": "nonsystemdepswithcompile", "generate-nonsystem-dependencies-with-compile": "nonsystemdepswithcompile",
    "MP": "phonydeps", "generate-dependency-targets": "phonydeps",
    "g": "debug", "debug": "debug",
    "G": "devicedebug", "device-debug": "devicedebug",
    "use_fast_math": "fastmath", "use-fast-math": "fastmath",
    "w": "nowarnings", "disable-warnings": "nowarnings",
    "dryrun": "dryrun", "v": "verbose", "verbose": "verbose",
    "keep": "keep", "save-temps": "keep",
    "V": "version", "version": "version",
    "h": "help", "help": "help",
    "m64": "ignored",
    # Device code is C++ compiled by the host compiler: constexpr calls and lambdas need no leave.
    "expt-relaxed-constexpr": "ignored", "extended-lambda": "ignored", "expt-extended-lambda": "ignored",
    "lineinfo": "ignored", "generate-line-info": "ignored",
    "resource-usage": "ignored", "restrict": "ignored", "Wno-deprecated-gpu-targets": "ignored",
    "Wno-deprecated-declarations": "nodeprecated", "src-in-ptx": "ignored", "keep-device-functions": "ignored",
}
# Short options whose value may follow at once (-Ifolder, -DNAME=1, -lm, -O3).
ATTACHED = ("I", "D", "U", "L", "l", "O", "x")
RUNTIME_LIBRARIES = ("cudart", "cudart_static", "cuda", "cudadevrt")
BOOLEAN = {"true": True, "false": False, "1": True, "0": False}


class Options:
    def __init__(self):
        self.inputs = []           # (path, language)
        self.output = None
        self.includes = []         # the command line's own -I, -isystem, -D, -U, -include, in order
        self.libdirs, self.libraries, self.xcompiler, self.xlinker = [], [], [], []
        self.ccbin = None
        self.std = None
        self.optimize = None
        self.mode = "link"
        self.shared = False
        self.deps = None           # "M" or "MM": dependencies only; "MD" or "MMD": with the compile
        self.depfile = self.deptarget = None
        self.phonydeps = False
        self.rdc = False
        self.debug = self.devicedebug = False
        self.fmad, self.ftz, self.precdiv, self.precsqrt = True, False, True, True
        self.cudart = "static"
        self.odir = None
        self.nowarnings = self.nodeprecated = False
        self.dryrun = self.verbose = self.keep = False
        self.keepdir = None
        self.version = self.help = False


def split_option(argument, arguments):
    """(name, value or None) of an option, taking its value from the next argument when it needs
    one; name is as written, without its dashes."""
    body = argument.lstrip("-")
    if "=" in body:
        name, value = body.split("=", 1)
        if name in VALUED or name in ("rdc", "relocatable-device-code"):
            return name, value
    if body in FLAGS:
        return body, None
    if body in VALUED:
        if not arguments:
            raise UsageError(f"option '{argument}' needs a value")
        return body, arguments.pop(0)
    if argument.startswith("-") and not argument.startswith("--"):
        for short in ATTACHED:
            if body.startswith(short) and len(body) > len(short):
                return short, body[len(short):]
    raise UsageError(f"unknown option '{argument}'")


def parse(arguments):
    options = Options()
    language = None
    arguments = list(arguments)
    while arguments:
        argument = arguments.pop(0)
        if not argument.startswith("-") or argument == "-":
            options.inputs.append((argument, language))
            continue
        name, value = split_option(argument, arguments)
        key = VALUED.get(name) or FLAGS.get(name)
        if key == "ignored":
            continue
        if key == "output":
            options.output = value
        elif key in ("include", "isystem", "define", "undefine", "preinclude"):
            flag = {"include": "-I", "isystem": "-isystem", "define": "-D", "undefine": "-U",
                    "preinclude": "-include"}[key]
            options.includes += [flag + value] if flag in ("-I", "-D", "-U") else [flag, value]
        elif key == "libdir":
            options.libdirs.append(value)
        elif key == "library":
            # The runtime's libraries are the stand-in, which every link takes; another folder's
            # (a real toolkit's, through -L) would clash with it.
            if value not in RUNTIME_LIBRARIES:
                options.libraries.append(value)
        elif key == "language":
            if value not in LANGUAGES:
                raise UsageError(f"unknown language '{value}' for -x (cu, c++, c or none)")
            language = LANGUAGES[value]
        elif key == "ccbin":
            options.ccbin = value
        elif key in ("xcompiler", "xlinker"):
            pieces = [word for piece in value.split(",") for word in shlex.split(piece)]
            getattr(options, key).extend(pieces)
        elif key == "std":
            options.std = value
        elif key == "optimize":
            if value not in ("0", "1", "2", "3", "s", "fast"):
                raise UsageError(f"unknown optimisation level '-O{value}'")
            options.optimize = value
        elif key == "depfile":
            options.depfile = value
        elif key == "deptarget":
            options.deptarget = value
        elif key in ("rdc", "fmad", "ftz", "precdiv", "precsqrt"):
            if value.lower() not in BOOLEAN:
                raise UsageError(f"option '{argument}' takes true or false, not '{value}'")
            setattr(options, key, BOOLEAN[value.lower()])
            if key == "ftz" and options.ftz:
                raise UsageError(FTZ_REFUSED)
        elif key == "cudart":
            if value not in ("static", "shared", "none"):
                raise UsageError(f"--cudart takes static, shared or none, not '{value}'")
            options.cudart = value
        elif key == "odir":
            options.odir = value
        elif key == "keepdir":
            options.keepdir = value
        elif key == "compile":
            options.mode = "compile"
        elif key == "devicecompile":
            options.mode, options.rdc = "compile", True
        elif key == "devicelink":
            options.mode = "devicelink"
        elif key == "archive":
            options.mode = "archive"
        elif key == "preprocess":
            options.mode = "preprocess"
        elif key == "hostsource":
            options.mode = "hostsource"
        elif key == "shared":
            options.shared = True
        elif key in ("deps", "nonsystemdeps"):
            options.mode, options.deps = "deps", "M" if key == "deps" else "MM"
        elif key in ("depswithcompile", "nonsystemdepswithcompile"):
            options.deps = "MD" if key == "depswithcompile" else "MMD"
        elif key == "phonydeps":
            options.phonydeps = True
        elif key == "fastmath":
            # nvcc's meaning: --ftz=true --prec-div=false --prec-sqrt=false --fmad=true.
            options.ftz, options.precdiv, options.precsqrt, options.fmad = True, False, False, True
        else:
            setattr(options, key, True)
    return options


def language_of(path, language):
    if language:
        return language
    if path.endswith(CUDA_SUFFIXES):
        return "cu"
    if path.endswith(CXX_SUFFIXES):
        return "c++"
    if path.endswith(C_SUFFIXES):
        return "c"
    if path.endswith(LINK_SUFFIXES) or ".so." in os.path.basename(path):
        return "object"
    raise UsageError(f"'{path}' is no file nvcc compiles or links (.cu, .c, .cpp, .o, .a, .so)")


def host_compilers(ccbin):
    """The C++ and C compilers: g++ and gcc, or those -ccbin names (a folder, or either one)."""
    if ccbin is None:
        return "g++", "gcc"
    if os.path.isdir(ccbin):
        return os.path.join(ccbin, "g++"), os.path.join(ccbin, "gcc")
    folder, name = os.path.split(ccbin)
    for c, cxx in (("gcc", "g++"), ("clang", "clang++"), ("cc", "c++")):
        if name == cxx or name.startswith(cxx + "-"):
            return ccbin, os.path.join(folder, c + name[len(cxx):])
        if name == c or name.startswith(c + "-"):
            return os.path.join(folder, cxx + name[len(c):]), ccbin
    return ccbin, ccbin


def cxx_standard(std):
    """-std= for C++: the one asked for, or C++20 when that is older (the stand-in's headers are
    C++20); GNU's dialect when none is asked for, as the host compiler's own default is."""
    if std is None:
        return f"-std=gnu++{LEAST_STANDARD}"
    digits = std.replace("c++", "").replace("gnu++", "")
    known = {"03": 3, "98": -2, "11": 11, "14": 14, "17": 17, "20": 20, "2a": 20, "23": 23, "2b": 23, "26": 26}
    if digits not in known:
        raise UsageError(f"unknown C++ standard '-std={std}'")
    if known[digits] < LEAST_STANDARD:
        return f"-std={std.replace(digits, str(LEAST_STANDARD))}"
    return f"-std={std}"


def device_code_flags(options):
    """What nvcc's device options mean for device code compiled on the CPU."""
    flags = []
    # Device code is optimised whatever -O says (ptxas optimises it), unless debugged with -G.
    flags += ["-O0", "-g"] if options.devicedebug else ["-O3"]
    if options.debug and not options.devicedebug:
        flags.append("-g")
    if not options.fmad:
        flags.append("-ffp-contract=off")  # every multiply and add rounds on its own
    # --prec-div=false and --prec-sqrt=false allow results within a bound of the exact one; the
    # exact ones are within it, so nothing changes. -use_fast_math's flush to zero is warned of;
    # --ftz=true alone is refused.
    return flags


def host_code_flags(options):
    flags = []
    if options.optimize is not None:
        flags.append("-O" + options.optimize)
    if options.debug or options.devicedebug:
        flags.append("-g")
    return flags


def common_flags(options):
    flags = []
    if options.nowarnings:
        flags.append("-w")
    if options.nodeprecated:
        flags.append("-Wno-deprecated-declarations")
    return flags


def output_for(path, options, suffix):
    if options.output is not None:
        return options.output
    name = os.path.splitext(os.path.basename(path))[0] + suffix
    return os.path.join(options.odir, name) if options.odir else name


class Plan:
    """The commands to run in order, and the temporary folder they write into."""

    def __init__(self, options):
        self.options = options
        self.commands = []
        self.temporary = None

    def scratch(self, name):
        if self.options.keep:
            folder = self.options.keepdir or "."
        else:
            if self.temporary is None:
                self.temporary = "<temporary>" if self.options.dryrun else tempfile.mkdtemp(prefix="nvcc-")
            folder = self.temporary
        return os.path.join(folder, name)

    def add(self, command):
        self.commands.append(command)


def dependency_flags(options, target):
    """-M or -MM (system headers left out), with make's target and, asked for, phony targets."""
    flags = ["-MM" if options.deps.startswith("MM") else "-M", "-MT", options.deptarget or target]
    return flags + (["-MP"] if options.phonydeps else [])


def plan_cuda(plan, source, output):
    options = plan.options
    cxx, _ = host_compilers(options.ccbin)
    # The stand-in's folder before the command line's, and nvcc's implicit <cuda_runtime.h> before
    # any -include of the command line; quoted includes are looked for beside the original.
    implicit = ["-include", os.path.join(INCLUDE, "cuda_runtime.h")]
    preprocessor = ["-I" + INCLUDE, "-iquote", os.path.dirname(os.path.abspath(source))] + implicit + options.includes
    language = [cxx_standard(options.std), "-x", "c++"]
    if options.mode in ("deps", "preprocess") or options.deps in ("MD", "MMD"):
        # The dependencies are the original's: the rewrite follows the same includes.
        if options.mode == "preprocess":
            command = [cxx] + language + preprocessor + common_flags(options) + options.xcompiler + ["-E", source]
            plan.add(command + (["-o", options.output] if options.output else []))
            return
        target = options.deptarget or output_for(source, options, ".o")
        flags = dependency_flags(options, target)
        command = [cxx] + language + preprocessor + common_flags(options) + options.xcompiler + flags + [source]
        if options.mode == "deps":
            plan.add(command + (["-o", options.output] if options.output else []))
            return
        depfile = options.depfile or os.path.splitext(output)[0] + ".d"
        plan.add(command + ["-o", depfile])
    copy = plan.scratch(os.path.basename(source) + ".cpp")
    plan.add([sys.executable, REWRITE, "--keep", INCLUDE, source, copy])
    if options.mode == "hostsource":
        # nvcc -cuda: the C++ that the host compiler compiles, preprocessed.
        plan.add([cxx] + language + common_flags(options) + options.xcompiler + preprocessor +
                 ["-E", copy, "-o", output_for(source, options, ".cu.cpp.ii")])
        return
    plan.add([cxx] + language + device_code_flags(options) + common_flags(options) + options.xcompiler +
             preprocessor + ["-c", copy, "-o", output])


def plan_host(plan, source, language, output):
    options = plan.options
    cxx, cc = host_compilers(options.ccbin)
    compiler = [cxx, cxx_standard(options.std)] if language == "c++" else [cc]
    explicit = ["-x", language] if language != ("c++" if source.endswith(CXX_SUFFIXES) else "c") else []
    flags = host_code_flags(options) + common_flags(options) + options.xcompiler + ["-I" + INCLUDE] + options.includes
    if options.mode == "preprocess":
        plan.add(compiler + flags + explicit + ["-E", source] + (["-o", options.output] if options.output else []))
        return
    if options.mode == "deps" or options.deps is not None:
        target = options.deptarget or output_for(source, options, ".o")
        deps = dependency_flags(options, target)
        if options.mode == "deps":
            plan.add(compiler + flags + explicit + deps + [source] + (["-o", options.output] if options.output else []))
            return
        depfile = options.depfile or os.path.splitext(output)[0] + ".d"
        flags = flags + [deps[0] + "D", "-MF", depfile] + deps[1:]
    plan.add(compiler + flags + explicit + ["-c", source, "-o", output])


def stand_in_libraries(options):
    """The toolkit's library folder, as nvcc adds it (the harness, -lostrel, is there), and the
    stand-in, linked as --cudart says."""
    folder = ["-L" + LIBRARIES]
    if options.cudart == "static":
        return folder + [os.path.join(LIBRARIES, "libhost_stand_in.a"), "-pthread"]
    if options.cudart == "shared":
        return folder + ["-Wl,-rpath," + LIBRARIES, "-lhost_stand_in", "-pthread"]
    return folder


def plan(options):
    made = Plan(options)
    if not options.inputs:
        raise UsageError("no input files")
    compiling = options.mode in ("compile", "deps", "preprocess", "hostsource")
    sources = [(path, language_of(path, language)) for path, language in options.inputs]
    compiled = [s for s in sources if s[1] != "object"]
    if options.output and compiling and len(compiled) > 1 and options.mode != "deps":
        raise UsageError("-o names one output, but several files are compiled")
    if options.ftz and compiled:
        sys.stderr.write(f"{PROGRAM}: warning: -use_fast_math: its --ftz=true is not applied: the host stand-in "
                         "keeps single-precision values below 1.2e-38 that a GPU would flush to zero\n")
    objects = []
    for path, language in sources:
        if language == "object":
            objects.append(path)
            continue
        if compiling:
            output = output_for(path, options, ".o")
        else:
            output = made.scratch(os.path.splitext(os.path.basename(path))[0] + ".o")
        if language == "cu":
            plan_cuda(made, path, output)
        else:
            plan_host(made, path, language, output)
        objects.append(output)
    if compiling:
        return made
    cxx, _ = host_compilers(options.ccbin)
    if options.mode == "devicelink":
        # Device code is linked with the host code: the device link's object has nothing in it.
        empty = made.scratch("device_link.cpp")
        made.add(["/bin/sh", "-c", ": > " + shlex.quote(empty)])
        made.add([cxx, "-c", "-x", "c++", empty, "-o", options.output or "a_dlink.o"])
        return made
    if options.mode == "archive":
        made.add(["ar", "rcs", options.output or "a.a"] + objects)
        return made
    linker = ["-Wl," + ",".join(options.xlinker)] if options.xlinker else []
    libraries = ["-L" + folder for folder in options.libdirs] + ["-l" + name for name in options.libraries]
    made.add([cxx] + (["-shared"] if options.shared else []) + options.xcompiler + objects + linker + libraries +
             stand_in_libraries(options) + ["-o", options.output or "a.out"])
    return made


def version_text():
    order = os.environ.get("OSTREL_THREAD_ORDER", "forward")
    order = "reverse" if order == "reverse" else "forward"
    workers = os.environ.get("OSTREL_THREADS", "")
    try:
        count = int(workers)
        workers = f"{count} (OSTREL_THREADS)" if 1 <= count <= 1024 else None
    except ValueError:
        workers = None
    if workers is None:
        workers = f"{len(os.sched_getaffinity(0))} (one a core this process may run on; OSTREL_THREADS sets another)"
    return (f"{PROGRAM}: the host stand-in's CUDA compiler driver, which runs device code on the CPU\n"
            f"Cuda compilation tools, release {VERSION}, V{VERSION}.0 (host stand-in)\n"
            f"toolkit folder: {TOOLKIT}\n"
            f"order of a block's threads: {order} (OSTREL_THREAD_ORDER=forward or reverse)\n"
            f"worker threads: {workers}\n")


HELP = f"""Usage: {PROGRAM} [options] file...
Builds CUDA programs for the host stand-in, which runs device code on the CPU. It takes nvcc's
options (-c, -o, -I, -D, -std=, -O, -g, -G, -Xcompiler, -Xlinker, -l, -L, -x cu, -ccbin, -rdc,
-dc, -dlink, -lib, -shared, -M, -MD, -MF, -MT, --fmad, -use_fast_math, --dryrun, -v, ...);
architecture options are accepted and have nothing to choose. --version shows the settings
of the stand-in's runs.
"""


def run(made):
    options = made.options
    try:
        for command in made.commands:
            if options.dryrun or options.verbose:
                print("#$ " + shlex.join(command))
            if options.dryrun:
                continue
            status = subprocess.call(command)
            if status != 0:
                return status if status > 0 else 1
        return 0
    finally:
        if made.temporary and not options.dryrun:
            for folder, _, files in os.walk(made.temporary, topdown=False):
                for name in files:
                    os.remove(os.path.join(folder, name))
                os.rmdir(folder)


def main(arguments):
    try:
        options = parse(arguments)
        if options.version:
            sys.stdout.write(version_text())
            return 0
        if options.help:
            sys.stdout.write(HELP)
            return 0
        return run(plan(options))
    except UsageError as error:
        sys.stderr.write(f"{PROGRAM}: error: {error}\n")
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
