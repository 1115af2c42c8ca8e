// Subprocesses for the command-line tests: fork, exec, and the two streams through files; and,
// when a test fails after a run, what that run printed on standard error and a command that
// runs it again, in a copy of its folder kept for the purpose.
#include "support/run_program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/temp_folder.h"

namespace {

// A word as the shell reads it back, quoted where it needs to be.
std::string ShellWord(const std::string& word) {
    if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                                "_-./=:+,@%") == std::string::npos)
        return word;
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The latest run of the test now running, until a failure reports it.
struct RunRecord {
    bool pending = false;
    std::string program, folder, standardError;
    std::vector<std::string> arguments;
    ProgramLimits limits;
};
RunRecord latestRun;

// A copy of a test's folder, which the test removes when it ends: regular files, folders and
// links; empty when the folder is gone or is not a test's own.
std::string KeepFolder(const std::string& folder) {
    const std::filesystem::path temporary = std::filesystem::temp_directory_path();
    if (folder.rfind((temporary / "ostrel-test-").string(), 0) != 0) return "";
    std::string kept = (temporary / "ostrel-failed-run-XXXXXX").string();
    if (mkdtemp(kept.data()) == nullptr) return "";
    std::error_code error;
    for (auto entry = std::filesystem::recursive_directory_iterator(folder, error);
         !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
        const std::filesystem::path to = kept / std::filesystem::relative(entry->path(), folder);
        std::error_code ignored;  // a pipe or a socket is left out
        if (entry->is_symlink(ignored))
            std::filesystem::copy_symlink(entry->path(), to, ignored);
        else if (entry->is_directory(ignored))
            std::filesystem::create_directory(to, ignored);
        else if (entry->is_regular_file(ignored))
            std::filesystem::copy_file(entry->path(), to, ignored);
    }
    if (error) return "";
    return kept;
}

// The run again, from a shell: its folder, limits, settings, program, arguments and streams.
std::string Command(const RunRecord& run, const std::string& folder) {
    const auto moved = [&](std::string word) {
        if (!folder.empty() && word.rfind(run.folder, 0) == 0) word = folder + word.substr(run.folder.size());
        return ShellWord(word);
    };
    // Appended word by word: GCC 12 warns of an overlap in "literal" + string that is not there.
    std::string command = "(cd ";
    const auto add = [&](const char* before, const std::string& word) { command.append(before).append(word); };
    add("", ShellWord(folder.empty() ? run.folder : folder));
    const ProgramLimits& limits = run.limits;
    if (limits.addressSpaceBytes != 0) add(" && ulimit -v ", std::to_string(limits.addressSpaceBytes >> 10));
    if (limits.fileSizeBytes != 0) add(" && ulimit -f ", std::to_string((limits.fileSizeBytes + 1023) >> 10));
    if (limits.stackBytes != 0) add(" && ulimit -s ", std::to_string(limits.stackBytes >> 10));
    command.append(" && env");
    for (const std::string& setting : limits.environment) add(" ", moved(setting));
    if (limits.preload != nullptr) add(" LD_PRELOAD=", ShellWord(limits.preload));
    add(" ", ShellWord(run.program));
    for (const std::string& argument : run.arguments) add(" ", moved(argument));
    command.append(" </dev/null");
    if (limits.standardOutputTo != nullptr) add(" >", moved(limits.standardOutputTo));
    if (limits.errorWithOutput) command.append(" 2>&1");
    return command.append(")");
}

// After the first failure that follows a run: the run's standard error and how to run it again.
class RunReport : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { latestRun.pending = false; }
    void OnTestPartResult(const testing::TestPartResult& result) override {
        if (!result.failed() || !latestRun.pending) return;
        latestRun.pending = false;
        const std::string kept = KeepFolder(latestRun.folder);
        std::string text = "The latest run of the program before this failure printed on standard error:\n";
        text += latestRun.standardError.empty() ? "  (nothing)\n" : latestRun.standardError;
        if (!text.empty() && text.back() != '\n') text += "\n";
        text += (kept.empty() ? "To run it again (its folder is not kept):\n  "
                              : "To run it again, in a copy of its folder:\n  ") +
                Command(latestRun, kept) + "\n";
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    }
};

// Listening from the start, before any test runs; the listener list owns it.
const bool LISTENING = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new RunReport);
    return true;
}();

}  // namespace

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingFolder, ProgramLimits limits) {
    const TempFolder streams;
    const std::string outPath = streams / "stdout", errPath = streams / "stderr";

    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // The test's environment, with a preloaded library when asked for; made before the fork.
    std::vector<std::string> settings = limits.environment;
    if (limits.preload != nullptr) {
        // AddressSanitizer would refuse to run with a library loaded ahead of its own.
        const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
        settings.push_back(std::string("LD_PRELOAD=") + limits.preload);
        settings.push_back(std::string("ASAN_OPTIONS=") + (sanitizerOptions != nullptr ? sanitizerOptions : "") +
                           ":verify_asan_link_order=0");
    }
    // A name set here replaces the test's own: with both in the list, a program that takes the
    // last of a name (Python, for one) would see the test's.
    std::vector<char*> environment;
    std::set<std::string_view> named;
    for (std::string& setting : settings) {
        environment.push_back(setting.data());
        named.emplace(setting.data(), std::strcspn(setting.data(), "="));
    }
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view name(*entry, std::strcspn(*entry, "="));
        if (named.count(name) == 0) environment.push_back(*entry);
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
    latestRun = RunRecord{true, program, workingFolder, result.standardError, arguments, limits};
    return result;
}

ProgramResult RunOstrel(const std::vector<std::string>& arguments, const std::string& workingFolder,
                        ProgramLimits limits) {
    return RunProgram(OSTREL_EXECUTABLE, arguments, workingFolder, limits);
}
