// The writer of the utility library: floats to a text file, one a line.
#pragma once

// Writes count values, one per line, each in the shortest form that reads back to the same
// float. The file is replaced only once everything was written; a device or pipe is written
// through. The tolerance has no effect, as nothing is rounded.
bool cutWriteFilef(const char* fileName, const float* data, unsigned int count, float epsilon, bool verbose);
