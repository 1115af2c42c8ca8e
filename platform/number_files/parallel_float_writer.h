// Writes floats as text, one a line, formatted on the worker pool and written in order: each
// thread formats a piece into a buffer of its own, and whichever thread finds the next piece in
// file order ready writes it, so the writes go on while the other threads format.
#pragma once

// count values from data to fd, each in the shortest form that reads back to the same float
// and followed by a line break. False on a failed write, with errno set to its reason.
bool WriteFloatLines(int fd, const float* data, unsigned int count);
