// A failed test that ran the program reports that run: what it printed on standard error, and
// a command that runs it again in a copy of its folder, which the test itself removes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/run_program.h"
#include "support/temp_folder.h"

namespace {

// The probe runs the program on a parameter file of one value, with a setting of its own and
// the mask named by its full path, then fails.
TEST(RunReport, AFailureAfterARunShowsItsStandardErrorAndHowToRunItAgain) {
    const TempFolder here;

    const ProgramResult probe = RunProgram(FAILING_RUN_PROBE, {}, here.Path());

    ASSERT_EQ(probe.exitStatus, 1) << probe.standardOutput;
    const std::string& report = probe.standardOutput;
    EXPECT_NE(report.find("The latest run of the program before this failure printed on standard error:\n"
                          "params.txt: 1 values, expected 2\n"),
              std::string::npos)
        << report;
    const std::string intro = "To run it again, in a copy of its folder:\n  (cd ";
    const std::size_t at = report.find(intro);
    ASSERT_NE(at, std::string::npos) << report;
    const std::size_t start = at + intro.size() - 4;
    const std::string command = report.substr(start, report.find('\n', start) - start);
    const std::string kept = command.substr(4, command.find(" && ") - 4);
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(kept) / "params.txt")) << command;
    EXPECT_NE(command.find(" env OSTREL_THREADS=2 "), std::string::npos) << command;
    EXPECT_NE(command.find(" " + kept + "/mask.txt "), std::string::npos)
        << "a path into the folder, moved: " << command;

    const ProgramResult again = RunProgram("/bin/sh", {"-c", command}, here.Path());

    EXPECT_EQ(again.standardOutput, "Error reading parameter file\n");
    EXPECT_EQ(again.standardError, "params.txt: 1 values, expected 2\n");
    std::filesystem::remove_all(kept);
}

}  // namespace
