// ostrel: convolves an image with a 5 x 5 mask on the device and checks the result against
// the host reference. Usage: see the README.
#include <csignal>
#include <cstdio>
#include <cstring>

#include "harness.h"

int main(int argc, char** argv) {
    // A reader that goes away, or a file-size limit (ulimit -f), makes a failed write, of the
    // output file or of standard output, not the end of the run.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    const int status = RunHarness(argc, argv);
    // A verdict that could not be written is no verdict.
    if (const int reason = FinishStandardOutput(); reason != 0) {
        std::fprintf(stderr, "ostrel: cannot write standard output: %s\n", std::strerror(reason));
        return 1;
    }
    return status;
}
