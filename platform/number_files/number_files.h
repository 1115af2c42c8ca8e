// The utility library the harness reads, writes and compares its matrices with: the cut
// calls, each declared by the header of its own unit.
#pragma once

#include "platform/number_files/comparison.h"
#include "platform/number_files/read_values.h"
#include "platform/number_files/write_values.h"
