// The EQ area table part of "halmira-tool eqcsv check": reads a file as the areas editor does and
// prints each row's fate. Tool code; one thread.
#pragma once

#include <cstdio>

namespace kel::tool {

// Loads the table at path and prints "header: row R" for the header, "refused: row R: reason" for
// each row that is no area, "area N: ..." for each area taken (switch, title, colour, frequencies
// with one decimal, height, position) and "ignored: K rows beyond the 64 areas" when the
// table holds more; with the product's limits (heights 1-11, positions 0-11, colours 0-15, 64
// areas). Returns 0 when the file was read (even with refused rows), 1 when it could not be read.
int checkEQAreaTable(const char* path, std::FILE* out);

} // namespace kel::tool
