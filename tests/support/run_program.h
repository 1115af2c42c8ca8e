// Runs a program as a subprocess in a given folder and collects what it printed.
#pragma once

#include <string>
#include <vector>

struct ProgramResult {
    int exitStatus = -1;       // -1 when it did not exit normally
    int signal = 0;            // the signal that ended it, 0 when it exited
    long peakResidentKiB = 0;  // the most memory it held resident at once
    std::string standardOutput;
    std::string standardError;
};

struct ProgramLimits {
    unsigned long addressSpaceBytes = 0;     // 0: no limit of the test's own
    unsigned long fileSizeBytes = 0;         // writes beyond this fail (EFBIG); 0: no limit
    const char* standardOutputTo = nullptr;  // a file for standard output in place of the capture
    int standardOutputDescriptor = -1;       // or a descriptor of the test's (a pipe's end)
    bool errorWithOutput = false;            // standard error to where standard output goes
    unsigned long stackBytes = 0;            // the stack limit (ulimit -s); 0: the test's own
    const char* preload = nullptr;           // a library loaded into the program first (LD_PRELOAD)
    std::vector<std::string> environment{};  // NAME=value settings added for the program
    int ignoredSignal = 0;                   // a signal the program starts ignoring, as under nohup
};

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingFolder, ProgramLimits limits = {});

// The harness itself, as built alongside the tests.
ProgramResult RunOstrel(const std::vector<std::string>& arguments, const std::string& workingFolder,
                        ProgramLimits limits = {});
