// ostrel: convolves an image with a 5 x 5 mask on the device and checks the result against
// the host reference. Usage: see the README.
#include "harness.h"

int main(int argc, char** argv) { return RunHarness(argc, argv); }
