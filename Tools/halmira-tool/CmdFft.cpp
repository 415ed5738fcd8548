// halmira-tool fft: runs the library's real FFT over little-endian doubles from stdin and
// writes the result (the Perm layout forward, the real sequence inverse) to stdout, so
// transforms can be checked against other tools from the shell.
#include "ToolCommand.h"

#include "Core/Base/ByteOrder.h"
#include "FFT/VecLibrary.h"

#include <algorithm>
#include <cerrno>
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

// Reads exactly `doubles` little-endian doubles from standard input into data. The expected
// length follows from the order, so nothing beyond it is ever kept: the buffer grows with what
// arrives (a short input costs what it holds, not what the order asks for), and once it is full a
// single byte more tells excess input (or an endless one, such as /dev/zero) from the right length.
// Returns 0, or 1 after printing what was wrong.
int readInput(std::size_t doubles, std::vector<double>& data) {
    const std::size_t expected = doubles * sizeof(double);
    std::size_t have = 0;
    while (have < expected) {
        if (have == data.size() * sizeof(double))
            data.resize(std::min(doubles, std::max<std::size_t>(data.size() * 2, 8192)));
        const std::size_t room = data.size() * sizeof(double) - have;
        const std::size_t got =
            std::fread(reinterpret_cast<unsigned char*>(data.data()) + have, 1, room, stdin);
        have += got;
        if (got < room) break;
    }
    if (std::ferror(stdin)) {
        std::fprintf(stderr, "fft: cannot read standard input: %s\n", std::strerror(errno));
        return 1;
    }
    if (have < expected) {
        std::fprintf(stderr, "fft: expected %zu doubles (%zu bytes) on stdin, got only %zu bytes\n", doubles,
                     expected, have);
        return 1;
    }
    if (std::fgetc(stdin) != EOF) {
        std::fprintf(stderr, "fft: expected %zu doubles (%zu bytes) on stdin, got more\n", doubles, expected);
        return 1;
    }
    for (double& v : data) v = loadLEDouble(&v);
    return 0;
}

int runFft(int argc, char** argv) {
    std::int32_t order = -1, flag = fftNoScale, code = -1;
    bool haveOrder = false, inverse = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--order" && hasValue) {
            if (!parseInt(argv[++i], order) || order < 0 || order > fftMaxOrder)
                return usageError("--order needs an integer from 0 to 28");
            haveOrder = true;
        } else if (arg == "--flag" && hasValue) {
            if (!parseInt(argv[++i], flag) || (flag != fftScaleForwardByN && flag != fftScaleInverseByN &&
                                               flag != fftScaleBySqrtN && flag != fftNoScale))
                return usageError("--flag needs 1, 2, 4 or 8");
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

    // The input first: a wrong length is refused before the record and buffers of a large order
    // are made.
    const std::size_t n = std::size_t(1) << order;
    std::vector<double> data;
    if (const int status = readInput(n, data)) return status;

    std::vector<std::uint8_t> specMemory(static_cast<std::size_t>(specBytes));
    std::vector<std::uint8_t> initBuffer(static_cast<std::size_t>(initBytes));
    std::vector<std::uint8_t> work(static_cast<std::size_t>(workBytes));
    FftSpecReal64* spec = nullptr;
    st = fftInitReal64(&spec, order, flag, 1, specMemory.data(), initBytes ? initBuffer.data() : nullptr);
    if (st != vecOk) return statusError("fftInitReal64", st);
    initBuffer = {};

    st = inverse ? fftInversePermToReal64(data.data(), data.data(), spec, workBytes ? work.data() : nullptr)
                 : fftForwardRealToPerm64(data.data(), data.data(), spec, workBytes ? work.data() : nullptr);
    if (st != vecOk) return statusError(inverse ? "fftInversePermToReal64" : "fftForwardRealToPerm64", st);

    for (double& v : data) storeLEDouble(&v, v);
    if (std::fwrite(data.data(), sizeof(double), n, stdout) != n || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "fft: cannot write the result\n");
        return 1;
    }
    return 0;
}

const CToolCommand fftCommand("fft", kUsage, &runFft);

} // namespace

} // namespace kel::tool
