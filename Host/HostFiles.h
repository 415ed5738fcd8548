// The harness's checks of the files its commands are given: a whole file read only when it is a
// regular file of bounded size (a folder, a device such as /dev/zero or a FIFO with no writer
// would give nothing, never end or block), and an output path checked before a run spends its
// time. The reasons are short texts for a message that names the option and the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Reads the whole regular file at path of at most maxBytes; false with why ("it is a folder",
// "it is not a regular file", "it is larger than N MB", or the system's reason). Opening never
// blocks. [main thread]
bool readRegularFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>& bytes, std::string& why);

// Whether a file can be written at path: an existing regular file that may be written, or a new
// name in an existing folder that may be written. False with why. [main thread]
bool checkOutputPath(const std::string& path, std::string& why);
