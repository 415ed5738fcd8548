// Fuzz target for the sound-file spectrum analysis: the input, as a WAVE-family or AIFF file
// (first byte even) or as a FLAC file (first byte odd, the rest written to a temporary file
// that the FLAC reader opens by path), is analysed whole at the smallest block size so that
// inputs stay fast. Refused files and read errors are normal outcomes; crashes, hangs, leaks,
// sanitizer reports and a result that is not finite are not.
#include "Audio/Channel/CAudioVizData.h"
#include "Core/Base/CError.h"
#include "Core/Base/CString.h"
#include "Core/Streams/CMemoryReader.h"
#include "Other/CFLACReader.h"
#include "Other/CWaveFile.h"
#include "UI/Spectrum/CSoundFileSpectrum.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

using namespace kel;

namespace {

void analyseAndCheck(CWaveFileBase& reader, int32_t type) {
    CSoundFileAnalysis analysis;
    analysis.blockSize = 64;
    analysis.overlap = 0.5;
    analysis.analysisType = type;
    CAudioVizDataSpectrum out;
    bool completed = false;
    if (CError* error = analysis.run(reader, nullptr, out, completed)) {
        CError::destroy(error);
        return;
    }
    if (!completed || out.values.count() != 33) __builtin_trap();
    for (double v : out.values)
        if (!std::isfinite(v) || v < 0) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 22)) return 0;
    const int32_t type = data[0] / 2 % 5;
    if (data[0] % 2 == 0) {
        CMemoryReader input(data + 1, int32_t(size - 1));
        CWaveFile file;
        if (CError* error = file.openFile(&input)) {
            CError::destroy(error);
            return 0;
        }
        analyseAndCheck(file, type);
        return 0;
    }
    static const std::string path = "/tmp/halmira-fuzz-flac-" + std::to_string(getpid()) + ".flac";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    CFLACReader reader;
    if (CError* error = reader.openFLAC(CString(path.c_str()))) {
        CError::destroy(error);
    } else {
        analyseAndCheck(reader, type);
    }
    std::remove(path.c_str());
    return 0;
}
