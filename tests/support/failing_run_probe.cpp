// A test that fails after it runs the program, for the command-line suite to run: what its
// failure prints is the report of that run.
#include <gtest/gtest.h>

#include "support/run_program.h"
#include "support/temp_folder.h"

TEST(FailingRunProbe, FailsAfterARun) {
    const TempFolder folder;
    folder.Write("params.txt", "3\n");
    folder.Write("mask.txt", "1");
    folder.Write("image.txt", "1");
    ProgramLimits limits;
    limits.environment = {"OSTREL_THREADS=2"};

    RunOstrel({"params.txt", folder / "mask.txt", "image.txt"}, folder.Path(), limits);

    ADD_FAILURE() << "failed on purpose";
}
