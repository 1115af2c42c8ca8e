// The readers of the utility library: whole text files of numbers, into new storage or into
// existing storage.
//
// Text files hold numbers separated by white space; '#' starts a comment that runs to the
// end of its line. A reader fails on an unreadable file, a malformed value, or (reading into
// existing storage) another number of values than the count it was given; with the verbose
// flag it says why on standard error.
#pragma once

// Reads 32-bit integers. With *data non-null, exactly *count values are read into that
// storage, and reading stops at a value past them; with *data null, every value is read into
// new storage (release it with cutFree). Either way *count comes back as the number of values
// read.
bool cutReadFilei(const char* fileName, int** data, unsigned int* count, bool verbose);

// Reads floats. With *data non-null, exactly *count values are read into that storage; with
// *data null, every value is read into new storage (release it with free). Either way *count
// comes back as the number of values read.
bool cutReadFilef(const char* fileName, float** data, unsigned int* count, bool verbose);

// Releases what cutReadFilei handed out; null is accepted.
void cutFree(void* data);
