// PNG files for the headless window backend, the tools and the tests: bitmaps in the raster's
// pixel layout (bytes red, green, blue and a fourth byte) written as 8-bit RGB PNGs, and PNGs read
// back into that layout (fourth byte 255). Built on the system's libpng. Errors come back as text;
// nothing here throws. Any thread, not audio: these functions allocate and do file I/O.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kel::platform {

// Writes width x height pixels, rows stride bytes apart, 4 bytes per pixel (the fourth is
// dropped). The file appears whole or not at all (written beside path, then put in its place by
// replaceFile, which keeps a file's other names).
// Returns false with a message in *error (may be null) when the file cannot be written, when
// something other than a regular file is at path, or when the size is not positive; path is then
// as it was. [any thread, not audio]
bool writePngFile(const std::string& path, const uint8_t* pixels, int32_t width, int32_t height,
                  int32_t stride, std::string* error);

// Reads a PNG into pixels (width*4 bytes per row, fourth byte 255). Grey, palette, 16-bit and
// alpha images are converted to 8-bit RGB (alpha dropped, not composited). Returns false with a
// message when the file is missing, damaged or not a PNG; pixels are then empty.
// [any thread, not audio]
bool readPngFile(const std::string& path, std::vector<uint8_t>& pixels, int32_t& width, int32_t& height,
                 std::string* error);

} // namespace kel::platform
