// Host matrices: allocation with a zero or pseudo-random fill, file input and output, release.
#pragma once

#include "ostrel.h"

// The fills AllocateMatrix knows; any init other than these gives a random fill.
inline constexpr int INIT_ZERO = 0;
inline constexpr int INIT_RANDOM = 1;
inline constexpr int INIT_NO_STORAGE = 2;

// A matrix of height rows and width columns. INIT_ZERO stores +0.0 and makes one sign draw
// per element; INIT_NO_STORAGE takes no storage and no draw; any other init makes a value
// draw and then a sign draw per element. Elements are null when the storage could not be had
// (see HasStorage). Height and width must be non-negative, with a product below
// MAX_ELEMENT_COUNT.
Matrix AllocateMatrix(int height, int width, int init);

// A matrix whose values are to come from a file: storage taken but not touched and no draw
// made, so that only the pages the file's values fill become resident. Elements are null when
// the storage could not be had.
Matrix AllocateForReading(int height, int width);

// The draws a zero fill of m's shape makes, skipped: for a matrix allocated for reading, so
// that the draws after it are those of a run that zero-filled it.
void MakeZeroFillDraws(const Matrix& m);

// The magnitude a value draw gives: r * 2^-31, rounded once to single precision.
float ValueFromDraw(int draw);

// Whether a matrix made with storage really got it.
bool HasStorage(const Matrix& m);

// Reads height * width values from a file into the matrix's storage. Returns the count the
// reader left; true in *ok only when the file held exactly that many well-formed values.
unsigned int ReadFile(Matrix* m, const char* fileName, bool* ok = nullptr);

// Writes the matrix's values, one per line, losslessly. Returns whether the file was written;
// when not, standard error says why.
bool WriteFile(Matrix m, const char* fileName);

// Releases the storage and clears elements; the shape fields keep their values.
void FreeMatrix(Matrix* m);
