// halmira-tool fft: runs the library's real FFT over little-endian doubles from stdin and
// writes the result (the Perm layout forward, the real sequence inverse) to stdout, so
// transforms can be checked against other tools from the shell.
#include "ToolCommand.h"

#include "FFT/VecLibrary.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kel::tool {

namespace {

const char* const kUsage = "fft --order N [--inverse] [--flag 1|2|4|8] [--variant baseline|ssse3|sse41|avx]";

int usageError(const char* what) {
    std::fprintf(stderr, "fft: %s\nusage: halmira-tool %s\n", what, kUsage);
    return 2;
}

int statusError(const char* call, VecStatus status) {
    std::fprintf(stderr, "fft: %s failed with status %d\n", call, status);
    return 1;
}

bool parseInt(const char* text, std::int32_t& value) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

// Processor codes that select each variant (refused on a processor without it).
bool variantCode(const std::string& name, std::int32_t& code) {
    if (name == "baseline")
        code = 0;
    else if (name == "ssse3")
        code = 33;
    else if (name == "sse41")
        code = 38;
    else if (name == "avx")
        code = 70;
    else
        return false;
    return true;
}

double fromLittleEndian(const unsigned char* p) {
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
    return std::bit_cast<double>(bits);
}

void toLittleEndian(double v, unsigned char* p) {
    std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i, bits >>= 8) p[i] = static_cast<unsigned char>(bits & 0xFF);
}

int runFft(int argc, char** argv) {
    std::int32_t order = -1, flag = fftNoScale, code = -1;
    bool haveOrder = false, inverse = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--order" && hasValue) {
            if (!parseInt(argv[++i], order)) return usageError("--order needs an integer");
            haveOrder = true;
        } else if (arg == "--flag" && hasValue) {
            if (!parseInt(argv[++i], flag)) return usageError("--flag needs an integer");
        } else if (arg == "--variant" && hasValue) {
            if (!variantCode(argv[++i], code)) return usageError("unknown variant");
        } else if (arg == "--inverse") {
            inverse = true;
        } else {
            return usageError(("unexpected argument '" + arg + "'").c_str());
        }
    }
    if (!haveOrder) return usageError("--order is required");

    initVectorLibrary();
    if (code >= 0) {
        const VecStatus st = setProcessorLevelByCode(code);
        if (st != vecOk) return statusError("setProcessorLevelByCode", st);
    }

    std::int32_t specBytes = 0, initBytes = 0, workBytes = 0;
    VecStatus st = fftGetSizeReal64(order, flag, 1, &specBytes, &initBytes, &workBytes);
    if (st != vecOk) return statusError("fftGetSizeReal64", st);
    std::vector<std::uint8_t> specMemory(static_cast<std::size_t>(specBytes));
    std::vector<std::uint8_t> initBuffer(static_cast<std::size_t>(initBytes));
    std::vector<std::uint8_t> work(static_cast<std::size_t>(workBytes));
    FftSpecReal64* spec = nullptr;
    st = fftInitReal64(&spec, order, flag, 1, specMemory.data(), initBytes ? initBuffer.data() : nullptr);
    if (st != vecOk) return statusError("fftInitReal64", st);

    const std::size_t n = std::size_t(1) << order;
    std::vector<unsigned char> bytes;
    unsigned char buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + got);
    if (bytes.size() != n * 8) {
        std::fprintf(stderr, "fft: expected %zu doubles (%zu bytes) on stdin, got %zu bytes\n", n, n * 8,
                     bytes.size());
        return 1;
    }
    std::vector<double> data(n);
    for (std::size_t i = 0; i < n; ++i) data[i] = fromLittleEndian(&bytes[8 * i]);

    st = inverse ? fftInversePermToReal64(data.data(), data.data(), spec, workBytes ? work.data() : nullptr)
                 : fftForwardRealToPerm64(data.data(), data.data(), spec, workBytes ? work.data() : nullptr);
    if (st != vecOk) return statusError(inverse ? "fftInversePermToReal64" : "fftForwardRealToPerm64", st);

    for (std::size_t i = 0; i < n; ++i) toLittleEndian(data[i], &bytes[8 * i]);
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "fft: cannot write the result\n");
        return 1;
    }
    return 0;
}

const CToolCommand fftCommand("fft", kUsage, &runFft);

} // namespace

} // namespace kel::tool
