// Subprocesses for the command-line tests: fork, exec, and the two streams through files.
#include "support/run_program.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/temp_folder.h"

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingFolder, ProgramLimits limits) {
    const TempFolder streams;
    const std::string outPath = streams / "stdout", errPath = streams / "stderr";

    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // The test's environment, with a preloaded library when asked for; made before the fork.
    std::vector<std::string> settings = limits.environment;  // ahead of the test's own, so they count
    if (limits.preload != nullptr) {
        // AddressSanitizer would refuse to run with a library loaded ahead of its own.
        const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
        settings.push_back(std::string("LD_PRELOAD=") + limits.preload);
        settings.push_back(std::string("ASAN_OPTIONS=") + (sanitizerOptions != nullptr ? sanitizerOptions : "") +
                           ":verify_asan_link_order=0");
    }
    std::vector<char*> environment;
    for (std::string& setting : settings) environment.push_back(setting.data());
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view name(*entry, std::strcspn(*entry, "="));
        if (limits.preload == nullptr || (name != "LD_PRELOAD" && name != "ASAN_OPTIONS")) environment.push_back(*entry);
    }
    environment.push_back(nullptr);

    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        const int out = limits.standardOutputDescriptor >= 0 ? limits.standardOutputDescriptor
                        : limits.standardOutputTo != nullptr
                            ? open(limits.standardOutputTo, O_WRONLY)
                            : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || chdir(workingFolder.c_str()) != 0) _exit(127);
        if (limits.addressSpaceBytes != 0) {
            const rlimit limit{limits.addressSpaceBytes, limits.addressSpaceBytes};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
        }
        if (limits.fileSizeBytes != 0) {
            const rlimit limit{limits.fileSizeBytes, limits.fileSizeBytes};
            // Ignored, the signal leaves the failed write to report EFBIG.
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR) _exit(127);
        }
        if (limits.stackBytes != 0) {
            const rlimit limit{limits.stackBytes, limits.stackBytes};
            if (setrlimit(RLIMIT_STACK, &limit) != 0) _exit(127);
        }
        if (limits.ignoredSignal != 0 && std::signal(limits.ignoredSignal, SIG_IGN) == SIG_ERR) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(limits.errorWithOutput ? out : err, 2);
        execve(program.c_str(), argv.data(), environment.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);

    ProgramResult result;
    result.peakResidentKiB = usage.ru_maxrss;
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.standardOutput = ReadText(outPath);
    result.standardError = ReadText(errPath);
    return result;
}

ProgramResult RunOstrel(const std::vector<std::string>& arguments, const std::string& workingFolder,
                        ProgramLimits limits) {
    return RunProgram(OSTREL_EXECUTABLE, arguments, workingFolder, limits);
}
