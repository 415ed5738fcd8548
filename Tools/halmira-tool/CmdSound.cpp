// halmira-tool sound: looks into sound files and copies them through the framework's own reader
// and writer, so that any file a user drops on the analyser can be checked from the shell.
//   sound info FILE                 container, sample format, rate, channels, frames, metadata
//                                   (a ".flac" file: rate, channels, frames, decoded whole)
//   sound copy IN OUT [--bits B]    any readable file to a WAVE file (RF64 when large), with its
//                                   metadata; B is 16, 24, 32, f32 or f64 (default: as IN)
// A damaged or unreadable file ends with the framework's error message and status 1 (info lists
// what it found first, then names a file cut short inside its sample data); a copy
// that fails on the way leaves OUT as it was (also when OUT is IN).
#include "ToolCommand.h"

#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CError.h"
#include "Core/Base/CString.h"
#include "Other/CFLACReader.h"
#include "Other/CWaveFile.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace kel::tool {

namespace {

const char* const kUsage = "sound info FILE | sound copy IN OUT [--bits 16|24|32|f32|f64]";

int usageError(const char* what) {
    std::fprintf(stderr, "sound: %s\nusage: halmira-tool %s\n", what, kUsage);
    return 2;
}

int fail(CError* error) {
    const CByteBuffer utf8 = CByteBuffer::initUtf8(CError::getText(error));
    std::fprintf(stderr, "sound: %s", reinterpret_cast<const char*>(utf8.data()));
    CError::destroy(error);
    return 1;
}

// A text as UTF-8 for the terminal.
std::string utf8(const CString& text) {
    const CByteBuffer bytes = CByteBuffer::initUtf8(text);
    return bytes.size() > 0 ? std::string(reinterpret_cast<const char*>(bytes.data())) : std::string();
}

// The container's name. Only the AIFF family keeps 8-bit samples signed; byte order tells nothing
// (an AIFF-C file may hold little-endian samples).
std::string containerName(const CWaveFile& file) {
    if (file.isWave64) return "Wave64";
    if (file.isRF64) return "RF64";
    if (file.isUnsigned8) return "RIFF WAVE";
    return file.isAIFC ? "AIFF-C" : "AIFF";
}

void printText(const char* label, const CString& text) {
    if (!text.isEmpty()) std::printf("%s: %s\n", label, utf8(text).c_str());
}

bool isFlacName(const char* path) {
    const size_t n = std::strlen(path);
    return n >= 5 && strcasecmp(path + n - 5, ".flac") == 0;
}

// A FLAC file: its stream header, then the whole stream decoded, so that a damaged file fails
// here as it fails an analysis or a render.
int runFlacInfo(const char* path) {
    CFLACReader file;
    if (CError* error = file.openFLAC(CString(path))) return fail(error);
    std::printf("container: FLAC\n");
    std::printf("sample rate: %.17g\n", file.sampleRate);
    std::printf("channels: %d\n", file.channelCount);
    if (file.frameCount)
        std::printf("frames: %" PRId64 "\n", file.frameCount);
    else
        std::printf("frames: not declared\n");
    std::vector<std::vector<double>> block(size_t(file.channelCount),
                                           std::vector<double>(size_t(CFLACReader::kMaxFrames)));
    std::vector<double*> ptrs;
    for (auto& b : block) ptrs.push_back(b.data());
    int64_t decoded = 0;
    for (;;) {
        int32_t got = 0;
        if (CError* error = file.readFrames(ptrs.data(), CFLACReader::kMaxFrames, got)) return fail(error);
        if (got <= 0) break;
        decoded += got;
    }
    std::printf("frames decoded: %" PRId64 "\n", decoded);
    return 0;
}

int runInfo(const char* path) {
    if (isFlacName(path)) return runFlacInfo(path);
    CWaveFile file;
    if (CError* error = file.open(CString(path))) return fail(error);
    std::string container = containerName(file);
    if (file.broadcastInfo && !file.isWave64) container += " (BWF)";
    std::printf("container: %s\n", container.c_str());
    std::printf("sample format: %s%s\n", file.isFloat ? "IEEE float" : "PCM integer",
                file.isFloat ? "" : (file.isLittleEndian ? ", little-endian" : ", big-endian"));
    if (file.bitsReal == file.bitsPhysical)
        std::printf("bits: %d\n", file.bitsReal);
    else
        std::printf("bits: %d in %d-bit slots\n", file.bitsReal, file.bitsPhysical);
    std::printf("sample rate: %.17g\n", file.sampleRate);
    std::printf("channels: %d\n", file.channelCount);
    if (file.channelMask) std::printf("channel mask: 0x%" PRIx64 "\n", file.channelMask);
    std::printf("frames: %" PRId64 "\n", file.frameCount);

    printText("title", file.title);
    printText("author", file.author);
    printText("rights", file.rightsText);
    printText("comment", file.comment);
    printText("software", file.software);
    for (const auto& entry : file.infoTexts)
        std::printf("text %s: %s\n", utf8(entry.key).c_str(), utf8(entry.value).c_str());
    for (const CWaveCuePoint& point : file.cuePoints) {
        std::printf("cue %" PRIu64 ": position %" PRId64, point.id, point.position);
        if (point.length) std::printf(", length %" PRId64, point.length);
        if (!point.label.isEmpty()) std::printf(", label \"%s\"", utf8(point.label).c_str());
        std::printf("\n");
    }
    if (const CWaveSamplerInfo* s = file.samplerInfo) {
        std::printf("sampler: manufacturer %" PRIu64 ", product %" PRIu64 ", period %" PRIu64
                    " ns, unity note %" PRIu64 ", pitch fraction %" PRIu64 ", sampler data %d bytes\n",
                    s->manufacturer, s->product, s->samplePeriod, s->midiUnityNote, s->midiPitchFraction,
                    s->samplerData.size());
        for (const CWaveSampleLoop& loop : s->loops)
            std::printf("loop %" PRIu64 ": type %" PRIu64 ", start %" PRIu64 ", end %" PRIu64
                        ", play count %" PRIu64 "\n",
                        loop.cuePointId, loop.type, loop.start, loop.end, loop.playCount);
    }
    if (const CWaveBroadcastInfo* b = file.broadcastInfo) {
        printText("description", b->description);
        printText("originator", b->originator);
        printText("originator reference", b->originatorReference);
        printText("origination date", b->originationDate);
        printText("origination time", b->originationTime);
        std::printf("time reference: %" PRIu64 "\n", b->timeReference);
        std::printf("bext version: %u\n", b->version);
        if (!b->codingHistory.isEmpty()) {
            std::string history = utf8(b->codingHistory);
            for (char& c : history)
                if (c == '\r') c = ' ';
            std::printf("coding history:\n%s%s", history.c_str(), history.back() == '\n' ? "" : "\n");
        }
    }
    // Reading such a file fails at its end: it is damaged, not short.
    if (file.framesInFile < file.frameCount) {
        std::fprintf(stderr, "sound: %s is cut short: %" PRId64 " frames declared, %" PRId64 " present\n",
                     path, file.frameCount, file.framesInFile);
        return 1;
    }
    return 0;
}

bool applyBits(CWaveFile& out, const char* bits) {
    if (std::strcmp(bits, "f32") == 0 || std::strcmp(bits, "f64") == 0) {
        out.isFloat = true;
        out.bitsReal = out.bitsPhysical = bits[1] == '3' ? 32 : 64;
    } else if (std::strcmp(bits, "16") == 0 || std::strcmp(bits, "24") == 0 || std::strcmp(bits, "32") == 0) {
        out.isFloat = false;
        out.bitsReal = out.bitsPhysical = std::atoi(bits);
    } else {
        return false;
    }
    out.blockAlign = out.channelCount * out.bitsPhysical / 8;
    return true;
}

int runCopy(const char* in, const char* out, const char* bits) {
    CWaveFile source;
    if (CError* error = source.open(CString(in))) return fail(error);
    CWaveFile target;
    target.copyFormat(source);
    if (bits && !applyBits(target, bits)) return usageError("--bits takes 16, 24, 32, f32 or f64");
    target.copyTexts(source);
    target.copyMarkers(source);
    // Every failure after the copy has begun abandons it: OUT is never replaced by part of IN.
    if (CError* error = target.writeCopy(source, CString(out))) return fail(error);
    return 0;
}

int runSound(int argc, char** argv) {
    if (argc < 2) return usageError("a sub-command is required");
    if (std::strcmp(argv[1], "info") == 0) {
        if (argc != 3) return usageError("info takes one file");
        return runInfo(argv[2]);
    }
    if (std::strcmp(argv[1], "copy") == 0) {
        const char* in = nullptr;
        const char* out = nullptr;
        const char* bits = nullptr;
        for (int i = 2; i < argc; ++i) {
            if (std::strcmp(argv[i], "--bits") == 0) {
                if (++i >= argc) return usageError("--bits needs a value");
                bits = argv[i];
            } else if (!in) {
                in = argv[i];
            } else if (!out) {
                out = argv[i];
            } else {
                return usageError("too many arguments");
            }
        }
        if (!in || !out) return usageError("copy takes IN and OUT");
        return runCopy(in, out, bits);
    }
    return usageError("unknown sub-command");
}

const CToolCommand s_sound("sound", kUsage, runSound);

} // namespace

} // namespace kel::tool
