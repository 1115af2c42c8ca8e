// Subprocesses for the command-line tests: fork, exec, and the two streams through files.
#include "support/run_program.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include "support/temp_folder.h"

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingFolder, ProgramLimits limits) {
    const TempFolder streams;
    const std::string outPath = streams / "stdout", errPath = streams / "stderr";

    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        const int out = limits.standardOutputTo != nullptr ? open(limits.standardOutputTo, O_WRONLY)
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
        if (limits.processes != 0) {
            const rlimit limit{limits.processes, limits.processes};
            constexpr uid_t NOBODY = 65534;
            if (setrlimit(RLIMIT_NPROC, &limit) != 0) _exit(127);
            if (geteuid() == 0 && (setgid(NOBODY) != 0 || setuid(NOBODY) != 0)) _exit(127);
        }
        dup2(in, 0);
        dup2(out, 1);
        dup2(limits.errorWithOutput ? out : err, 2);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);

    ProgramResult result;
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.standardOutput = ReadText(outPath);
    result.standardError = ReadText(errPath);
    return result;
}

ProgramResult RunOstrel(const std::vector<std::string>& arguments, const std::string& workingFolder,
                        ProgramLimits limits) {
    return RunProgram(OSTREL_EXECUTABLE, arguments, workingFolder, limits);
}
