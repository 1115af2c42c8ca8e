// One whole run of the harness, from the command line to the exit status.
#pragma once

// Seeds the generator with 2012, builds the inputs by the argument count, runs the test and
// releases everything. 0 after a completed run, whatever the verdict; 1 after an error.
int RunHarness(int argc, char** argv);

// Flushes standard output: 0 when all of it was written, else the reason its first failed
// write gave.
int FinishStandardOutput();
