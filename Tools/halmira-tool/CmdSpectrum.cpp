// halmira-tool spectrum: looks into spectrum files and converts between their two forms, through
// the same readers and writers the editor uses, so a file a user sends can be checked from the
// shell.
//   spectrum info FILE         the header fields, then one line per value: index, frequency, dB
//   spectrum csv FILE [OUT]    FILE (".csf" or CSV) as a spectrum CSV table (default OUT: FILE
//                              with the extension ".csv")
//   spectrum csf FILE [OUT]    FILE (CSV or ".csf") as a ".csf" file (default: extension ".csf")
// A file is taken as ".csf" when it begins with the tag "aspc", as CSV otherwise. A file that does
// not read ends with the framework's message and status 1, usage errors with status 2; a failed
// conversion leaves OUT as it was.
#include "ToolCommand.h"
#include "ToolSupport.h"

#include "Audio/Channel/CAudioVizData.h"
#include "Audio/Channel/CSpectrumData.h"
#include "Core/Streams/CFileReader.h"
#include "UI/Spectrum/CSpectrumFiles.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace kel::tool {

namespace {

const char* const kUsage = "spectrum info FILE | spectrum csv FILE [OUT] | spectrum csf FILE [OUT]";
const char* const kAnalysisNames[] = {"RT Avg", "Max", "Avg", "RT Max", "RT Sigma"};
const char* const kWindowNames[] = {"Hann", "Blackman", "Hi-Res", "Dome"};

int usageError(const char* what) {
    std::fprintf(stderr, "spectrum: %s\nusage: halmira-tool %s\n", what, kUsage);
    return 2;
}

bool isCompressedFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    char tag[4] = {};
    in.read(tag, 4);
    return in.gcount() == 4 && std::memcmp(tag, "aspc", 4) == 0;
}

CError* readAny(const char* path, CSpectrumData& record) {
    // A pipe or a device is not looked into for its tag: reading it could block or never end.
    if (CError* refused = CFileReader::checkRegular(CString(path), CSpectrumFiles::kMaxCSVFileBytes))
        return refused;
    if (isCompressedFile(path)) return CSpectrumFiles::readCSF(CString(path), record);
    return CSpectrumFiles::readCSV(CString(path), record);
}

const char* nameOf(const char* const* names, int32_t count, int32_t index) {
    return index >= 0 && index < count ? names[index] : "?";
}

int runInfo(const char* path) {
    CSpectrumData record;
    if (CError* error = readAny(path, record)) return failWithError(path, error);
    std::printf("format: %s\n", isCompressedFile(path) ? "csf" : "csv");
    std::printf("sample rate: %.17g\n", record.sampleRate);
    std::printf("block size: %d\n", record.fftSize);
    std::printf("analysis: %d (%s)\n", record.analysisMode, nameOf(kAnalysisNames, 5, record.analysisMode));
    std::printf("averaging time: %.17g\n", record.analysisValue);
    std::printf("window: %d (%s)\n", record.analysisExtra, nameOf(kWindowNames, 4, record.analysisExtra));
    std::printf("group: %s\n", narrowText(record.groupName).c_str());
    std::printf("channel: %s\n", narrowText(record.channelNames).c_str());
    std::printf("values: %d\n", record.count);
    std::printf("level range: %.17g .. %.17g dB\n", record.minLevel, record.maxLevel);
    std::printf("levels:\n");
    const double step = record.count > 1 ? record.sampleRate / (2.0 * (record.count - 1)) : 0.0;
    for (int32_t i = 0; i < record.count; ++i)
        std::printf("%d %.2f %.2f\n", i, i * step, record.code(i) * record.inverseScale + record.minLevel);
    return 0;
}

std::string withExtension(const char* path, const char* extension) {
    std::string out(path);
    const size_t slash = out.find_last_of('/');
    const size_t dot = out.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) out.resize(dot);
    return out + extension;
}

int runConvert(const char* path, const char* outPath, bool toCSV) {
    const std::string out = outPath ? std::string(outPath) : withExtension(path, toCSV ? ".csv" : ".csf");
    CSpectrumData record;
    if (CError* error = readAny(path, record)) return failWithError(path, error);
    if (toCSV) {
        CAudioVizDataSpectrum spectrum;
        CString group, channel;
        record.decode(spectrum, group, channel);
        if (CError* error = CSpectrumFiles::writeCSV(CString(out.c_str()), spectrum, channel))
            return failWithError(out.c_str(), error);
    } else if (CError* error = CSpectrumFiles::writeCSF(CString(out.c_str()), record)) {
        return failWithError(out.c_str(), error);
    }
    return 0;
}

int runSpectrum(int argc, char** argv) {
    if (argc < 2) return usageError("a sub-command is required");
    const bool info = std::strcmp(argv[1], "info") == 0;
    const bool csv = std::strcmp(argv[1], "csv") == 0;
    const bool csf = std::strcmp(argv[1], "csf") == 0;
    if (!info && !csv && !csf) return usageError("unknown sub-command");
    if (info) {
        if (argc != 3) return usageError("info takes one file");
        return runInfo(argv[2]);
    }
    if (argc < 3 || argc > 4) return usageError("csv and csf take FILE and an optional OUT");
    return runConvert(argv[2], argc == 4 ? argv[3] : nullptr, csv);
}

const CToolCommand s_spectrum("spectrum", kUsage, runSpectrum);

} // namespace

} // namespace kel::tool
