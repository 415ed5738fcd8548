// seeds: fuzz/sound
// Fuzz target for the sound-file reader: opens the input as a sound file of any family (the
// container is recognised from the bytes), reads every frame in requests of varying size, moves
// the read position and skips, and copies the metadata into a second object. A failed open is a
// normal outcome; crashes, hangs, leaks and sanitizer reports are not.
#include "Core/Base/CError.h"
#include "Core/Streams/CMemoryReader.h"
#include "Other/CWaveFile.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace kel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 24)) return 0;
    CMemoryReader input(data, int32_t(size));
    CWaveFile file;
    if (CError* error = file.openFile(&input)) {
        CError::destroy(error);
        return 0;
    }
    // The frames held can be no more than the declared ones, nor than the input's bytes.
    if (file.frameCount < 0 || file.framesInFile < 0 || file.framesInFile > file.frameCount ||
        file.framesInFile * file.blockAlign > int64_t(size))
        __builtin_trap();

    std::vector<std::vector<double>> buffers(size_t(file.channelCount), std::vector<double>(1031));
    std::vector<double*> channels;
    for (auto& b : buffers) channels.push_back(b.data());
    int64_t total = 0;
    for (int32_t request = 1; request < 1 << 20; request = request * 3 + 1) {
        int32_t delivered = 0;
        if (CError* error = file.readFrames(channels.data(), request < 1031 ? request : 1031, delivered)) {
            CError::destroy(error);
            break;
        }
        if (delivered < 0) break;
        total += delivered;
    }
    // A file cut short never delivers a frame it does not hold.
    if (total > file.framesInFile) __builtin_trap();

    int64_t skipped = 0;
    if (CError* error = file.setSamplePos(file.frameCount / 2)) CError::destroy(error);
    if (CError* error = file.skipFrames(3, skipped)) CError::destroy(error);
    int32_t delivered = 0;
    if (CError* error = file.readFrames(channels.data(), 7, delivered)) CError::destroy(error);
    if (CError* error = file.setSamplePos(file.frameCount + 1)) CError::destroy(error);

    CWaveFile copy;
    copy.copyFormat(file);
    copy.sampleRate = 96000;
    copy.copyMarkers(file);
    copy.copyTexts(file);
    if (CError* error = file.close()) CError::destroy(error);
    return 0;
}
