// The spectrum of a whole sound file against an independent numpy reference of the same framing
// (the file between N - H leading zeros and zero blocks), plus what the reference cannot show:
// sine levels, mode and type mapping, stopping, read errors and files without a declared length.
#include "Audio/Channel/CAudioVizData.h"
#include "Core/Base/CError.h"
#include "Core/Base/CString.h"
#include "Core/Streams/CMemoryReader.h"
#include "Other/CFLACReader.h"
#include "Other/CWaveFile.h"
#include "Other/CWaveFileBase.h"
#include "Other/SoundTestSupport.h"
#include "Support/FileBytes.h"
#include "Support/FlacFileWriter.h"
#include "Support/KelTestSupport.h"
#include "Support/TempFolder.h"
#include "UI/Spectrum/CSoundFileSpectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace soundfilespectrumtest {

using namespace kel;

namespace {

// A sound file held in memory: frames delivered in reads as a file reader delivers them.
class CMemorySound : public CWaveFileBase {
public:
    CMemorySound(std::vector<std::vector<double>> ch, double rate, bool declareLength = true)
        : m_channels(std::move(ch)) {
        sampleRate = rate;
        channelCount = int32_t(m_channels.size());
        frameCount = declareLength && !m_channels.empty() ? int64_t(m_channels[0].size()) : 0;
    }
    CError* readFrames(double* const* out, int32_t count, int32_t& delivered) override {
        ++reads;
        if (failAtRead && reads == failAtRead)
            return chainError(nullptr, KEL_LOC("test", 1), CString::emptyString, "broken read");
        const int64_t left = int64_t(m_channels[0].size()) - m_pos;
        if (left <= 0) {
            delivered = -1;
            return nullptr;
        }
        const int32_t n = int32_t(std::min<int64_t>(left, count));
        for (size_t c = 0; c < m_channels.size(); ++c)
            std::copy(m_channels[c].begin() + m_pos, m_channels[c].begin() + m_pos + n, out[c]);
        m_pos += n;
        delivered = n;
        return nullptr;
    }
    int32_t reads = 0;
    int32_t failAtRead = 0;

private:
    std::vector<std::vector<double>> m_channels;
    int64_t m_pos = 0;
};

// Records the reports; stops at a chosen one.
class CRecordingProgress : public CSoundFileProgress {
public:
    bool isReleased() const override { return released; }
    CError* report(double fraction, bool& stop) override {
        fractions.push_back(fraction);
        stop = stopAt && int(fractions.size()) == stopAt;
        if (releaseAt && int(fractions.size()) == releaseAt) released = true;
        return nullptr;
    }
    std::vector<double> fractions;
    int stopAt = 0;
    int releaseAt = 0;
    bool released = false;
};

std::vector<double> spectrumNoise(size_t n, uint32_t seed, double amplitude = 0.5) {
    std::vector<double> v(n);
    for (auto& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = amplitude * (double(seed >> 8) / double(1 << 24) * 2.0 - 1.0);
    }
    return v;
}

// The numpy reference of the framing (Hann window) for these channels.
std::vector<double> numpyReference(const std::vector<std::vector<double>>& ch, int32_t n, int32_t h,
                                   int32_t mode) {
    kel::test::CTempFolder dir("sound-spectrum");
    const std::string in = dir.path() + "/in.bin", out = dir.path() + "/out.bin";
    {
        std::ofstream f(in, std::ios::binary);
        const int32_t head[4] = {n, h, mode, int32_t(ch.size())};
        const int64_t frames = int64_t(ch[0].size());
        f.write(reinterpret_cast<const char*>(head), sizeof(head));
        f.write(reinterpret_cast<const char*>(&frames), sizeof(frames));
        for (int64_t i = 0; i < frames; ++i)
            for (const auto& c : ch) f.write(reinterpret_cast<const char*>(&c[size_t(i)]), 8);
    }
    const std::string command = "/usr/bin/python3 '" HALMIRA_SOURCE_DIR
                                "/Tests/Data/SoundSpectrum/sound_spectrum_reference.py' '" +
                                in + "' '" + out + "'";
    if (std::system(command.c_str()) != 0) return {};
    const std::string bytes = kel::test::readWholeFile(out);
    std::vector<double> v(bytes.size() / 8);
    std::memcpy(v.data(), bytes.data(), v.size() * 8);
    return v;
}

void expectSpectrumNear(const CAudioVizDataSpectrum& got, const std::vector<double>& want) {
    ASSERT_EQ(size_t(got.values.count()), want.size());
    double peak = 0;
    for (double w : want) peak = std::max(peak, w);
    for (size_t k = 0; k < want.size(); ++k)
        ASSERT_NEAR(got.values[int32_t(k)], want[k], 1e-9 * std::max(1.0, peak)) << "point " << k;
}

struct FramingCase {
    const char* name;
    int32_t frames;
    int32_t channels;
    int32_t n;
    double overlap;
    int32_t type; // analysis type
};

} // namespace

class SoundSpectrumFraming : public ::testing::TestWithParam<FramingCase> {};

TEST_P(SoundSpectrumFraming, MatchesTheIndependentReference) {
    const FramingCase c = GetParam();
    std::vector<std::vector<double>> ch;
    for (int32_t k = 0; k < c.channels; ++k)
        ch.push_back(spectrumNoise(size_t(c.frames), 17 + uint32_t(k), 0.3 + 0.2 * k));
    CSoundFileAnalysis analysis;
    analysis.analysisType = c.type;
    analysis.blockSize = c.n;
    analysis.overlap = c.overlap;
    CMemorySound sound(ch, 48000.0);
    CRecordingProgress progress;
    CAudioVizDataSpectrum out;
    bool completed = false;
    ASSERT_EQ(test::takeMessage(analysis.run(sound, &progress, out, completed)), "");
    ASSERT_TRUE(completed);
    const auto want = numpyReference(ch, c.n, analysis.hop(), analysis.mode());
    ASSERT_FALSE(want.empty());
    expectSpectrumNear(out, want);
    EXPECT_EQ(out.blockSize, c.n);
    EXPECT_DOUBLE_EQ(out.averagingTime, c.frames / 48000.0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SoundSpectrumFraming,
    ::testing::Values(FramingCase{"stereo avg", 40000, 2, 2048, 0.5, 2},
                      FramingCase{"stereo max", 40000, 2, 2048, 0.75, 1},
                      FramingCase{"rt max three channels", 20000, 3, 1024, 0.5, 3},
                      FramingCase{"shorter than the hop", 300, 1, 4096, 0.5, 2},
                      FramingCase{"exactly one read block", 16384, 1, 512, 0.5, 0},
                      FramingCase{"hop of three", 5000, 2, 64, 0.95, 4},
                      FramingCase{"65536 at half overlap after two zero blocks", 10000, 1, 65536, 0.5, 2},
                      FramingCase{"hop above a block ends without a padded frame", 70000, 1, 65536, 0.6, 2}),
    [](const ::testing::TestParamInfo<FramingCase>& info) {
        std::string s = info.param.name;
        for (char& ch : s)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return s;
    });

// A sine on a bin centre reads its RMS level; average mode gives the mean of the channels,
// maximum mode the larger; the stored types are 2 and 1.
TEST(SoundSpectrum, SineOnABinCentreShowsItsRmsLevelPerMode) {
    const int32_t n = 4096, bin = 93;
    std::vector<std::vector<double>> ch(2, std::vector<double>(48000));
    for (size_t i = 0; i < 48000; ++i) {
        const double s = std::sin(2 * M_PI * bin * double(i) / n);
        ch[0][i] = 0.8 * s;
        ch[1][i] = 0.4 * s;
    }
    struct ModeCase {
        int32_t type, stored;
        double level;
    };
    for (const ModeCase m : {ModeCase{2, 2, 0.6}, ModeCase{0, 2, 0.6}, ModeCase{4, 2, 0.6},
                             ModeCase{1, 1, 0.8}, ModeCase{3, 1, 0.8}}) {
        SCOPED_TRACE(m.type);
        CSoundFileAnalysis analysis;
        analysis.analysisType = m.type;
        analysis.blockSize = n;
        CMemorySound sound(ch, 44100.0);
        CAudioVizDataSpectrum out;
        bool completed = false;
        ASSERT_EQ(test::takeMessage(analysis.run(sound, nullptr, out, completed)), "");
        EXPECT_EQ(out.spectrumType, m.stored);
        int32_t peak = 0;
        for (int32_t k = 1; k < out.values.count(); ++k)
            if (out.values[k] > out.values[peak]) peak = k;
        EXPECT_EQ(peak, bin);
        // Frames overlapping the silent start and end lower the mean a little.
        EXPECT_NEAR(out.values[bin], m.level * std::sqrt(0.5), m.type == 1 || m.type == 3 ? 1e-6 : 0.02);
    }
}

TEST(SoundSpectrum, EmptyFileGivesZerosAndNoTime) {
    CSoundFileAnalysis analysis;
    CMemorySound sound({{}, {}}, 44100.0);
    CRecordingProgress progress;
    CAudioVizDataSpectrum out;
    bool completed = false;
    ASSERT_EQ(test::takeMessage(analysis.run(sound, &progress, out, completed)), "");
    ASSERT_TRUE(completed);
    for (double v : out.values) ASSERT_EQ(v, 0.0);
    EXPECT_EQ(out.averagingTime, 0.0);
    for (double f : progress.fractions) EXPECT_TRUE(std::isfinite(f));
}

// A file that declares no length: progress stays finite and below 1, reports are spaced out
// rather than one per block, and the averaging time is what was read.
TEST(SoundSpectrum, UndeclaredLengthKeepsProgressFiniteAndTimeReal) {
    const size_t frames = 16384 * 200 + 5;
    CSoundFileAnalysis analysis;
    analysis.blockSize = 64;
    CMemorySound sound({spectrumNoise(frames, 3)}, 48000.0, false);
    CRecordingProgress progress;
    CAudioVizDataSpectrum out;
    bool completed = false;
    ASSERT_EQ(test::takeMessage(analysis.run(sound, &progress, out, completed)), "");
    ASSERT_TRUE(completed);
    EXPECT_DOUBLE_EQ(out.averagingTime, double(frames) / 48000.0);
    ASSERT_FALSE(progress.fractions.empty());
    EXPECT_LT(progress.fractions.size(), 190u);
    for (size_t i = 0; i < progress.fractions.size(); ++i) {
        EXPECT_TRUE(progress.fractions[i] >= 0.0 && progress.fractions[i] < 1.0) << progress.fractions[i];
        if (i) {
            EXPECT_GT(progress.fractions[i], progress.fractions[i - 1]);
        }
    }
}

// With a declared length: the first report after the first block, then about every 1 %.
TEST(SoundSpectrum, DeclaredLengthReportsAboutEveryPercent) {
    const size_t frames = 16384 * 300;
    CSoundFileAnalysis analysis;
    analysis.blockSize = 256;
    CMemorySound sound({spectrumNoise(frames, 5)}, 48000.0);
    CRecordingProgress progress;
    CAudioVizDataSpectrum out;
    bool completed = false;
    ASSERT_EQ(test::takeMessage(analysis.run(sound, &progress, out, completed)), "");
    ASSERT_GE(progress.fractions.size(), 95u);
    EXPECT_LE(progress.fractions.size(), 102u);
    EXPECT_DOUBLE_EQ(progress.fractions[0], 16384.0 / double(frames));
    for (double f : progress.fractions) EXPECT_LE(f, 1.0);
}

TEST(SoundSpectrum, StoppingReleasingAndReadErrorsLeaveTheResultAlone) {
    const auto ch = std::vector<std::vector<double>>{spectrumNoise(16384 * 10, 9)};
    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(which);
        CSoundFileAnalysis analysis;
        CMemorySound sound(ch, 48000.0);
        CRecordingProgress progress;
        if (which == 0) progress.stopAt = 2;
        if (which == 1) progress.releaseAt = 2;
        if (which == 2) sound.failAtRead = 4;
        CAudioVizDataSpectrum out;
        out.values.setCount(3);
        out.blockSize = 77;
        bool completed = true;
        const std::string message = test::takeMessage(analysis.run(sound, &progress, out, completed));
        EXPECT_EQ(message, which == 2 ? "broken read" : "");
        EXPECT_FALSE(completed);
        EXPECT_EQ(out.blockSize, 77);
        EXPECT_EQ(out.values.count(), 3);
        if (which == 1) {
            EXPECT_EQ(sound.reads, 2); // tested before the read after the report
        }
    }
}

TEST(SoundSpectrum, BadBlockSizesAndChannelCountsAreRefused) {
    struct Bad {
        int32_t n, channels;
    };
    for (const Bad b : {Bad{32, 1}, Bad{3000, 1}, Bad{131072, 1}, Bad{1024, 0}, Bad{1024, 65}}) {
        CSoundFileAnalysis analysis;
        analysis.blockSize = b.n;
        CMemorySound sound(
            std::vector<std::vector<double>>(size_t(std::max(b.channels, 1)), std::vector<double>(10)),
            48000.0);
        sound.channelCount = b.channels;
        CAudioVizDataSpectrum out;
        bool completed = true;
        EXPECT_NE(test::takeMessage(analysis.run(sound, nullptr, out, completed)), "")
            << b.n << " " << b.channels;
        EXPECT_FALSE(completed);
    }
}

// Real files: a float WAVE file written by the sound-file writer and the same values as 16-bit FLAC
// give the reference's spectrum of the decoded values, and the same spectrum as each other.
TEST(SoundSpectrum, WaveAndFlacFilesOfTheSameCodesGiveTheReferenceSpectrum) {
    kel::test::CTempFolder dir("sound-spectrum-files");
    const size_t frames = 30000;
    std::vector<int32_t> codes(frames * 2);
    std::vector<std::vector<double>> values(2, std::vector<double>(frames));
    const auto noise = spectrumNoise(frames * 2, 21, 0.9);
    for (size_t i = 0; i < frames * 2; ++i) {
        codes[i] = int32_t(std::lround(noise[i] * 32767.0));
        values[i % 2][i / 2] = codes[i] / 32768.0;
    }
    const std::string flacPath = dir.path() + "/x.flac", wavPath = dir.path() + "/x.wav";
    ASSERT_TRUE(test::writeFlacFile(flacPath, codes, 2, 16, 44100));
    {
        CWaveFile writer;
        writer.channelCount = 2;
        writer.sampleRate = 44100;
        // Float samples: the writer dithers integer formats, and these values are exact in float.
        writer.isFloat = true;
        writer.bitsReal = writer.bitsPhysical = 32;
        writer.blockAlign = 8;
        ASSERT_EQ(test::takeMessage(writer.create(CString(wavPath.c_str()))), "");
        const double* p[2] = {values[0].data(), values[1].data()};
        ASSERT_EQ(test::takeMessage(writer.writeFrames(p, int32_t(frames))), "");
        ASSERT_EQ(test::takeMessage(writer.finalize()), "");
    }
    CSoundFileAnalysis analysis;
    analysis.blockSize = 1024;
    const auto want = numpyReference(values, 1024, analysis.hop(), 2);
    CFLACReader flac;
    ASSERT_EQ(test::takeMessage(flac.openFLAC(CString(flacPath.c_str()))), "");
    CAudioVizDataSpectrum fromFlac, fromWave;
    bool completed = false;
    ASSERT_EQ(test::takeMessage(analysis.run(flac, nullptr, fromFlac, completed)), "");
    expectSpectrumNear(fromFlac, want);
    CWaveFile wave;
    ASSERT_EQ(test::takeMessage(wave.open(CString(wavPath.c_str()))), "");
    ASSERT_EQ(test::takeMessage(analysis.run(wave, nullptr, fromWave, completed)), "");
    expectSpectrumNear(fromWave, want);
}

// One NaN or infinity stored in an AIFF-C float file (big-endian "fl32" or "fl64") no longer
// turns every bin non-finite: the file gives the spectrum of the same samples with that one
// written as 0, bit for bit the spectrum of a little-endian float WAVE file holding the 0, and
// both are the reference's. The bad sample lies in the second read block of the right channel.
TEST(SoundSpectrum, ANonFiniteSampleInAnAifcFloatFileAnalysesAsZero) {
    using namespace soundtest;
    const size_t frames = 20000, bad = 17000;
    // Noise exact in float, so that all four files hold the same values.
    std::vector<std::vector<double>> values(2);
    for (int c = 0; c < 2; ++c)
        for (double v : spectrumNoise(frames, 31 + uint32_t(c), 0.7))
            values[size_t(c)].push_back(double(float(v)));
    values[1][bad] = 0.0;
    // Interleaved frames; the right channel's sample at frame bad is the given value.
    const auto samples = [&](int bits, bool little, double atBad) {
        ByteWriter w;
        for (size_t i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c) {
                const double v = c == 1 && i == bad ? atBad : values[size_t(c)][i];
                w.raw(bits == 32 ? floatBytes(float(v), little) : doubleBytes(v, little));
            }
        return w.b;
    };
    const auto aifc = [&](int bits, const char* compression, double atBad) {
        return form("AIFC",
                    concat({commChunk(2, uint32_t(frames), uint32_t(bits), extended80(44100), compression),
                            ssndChunk(samples(bits, false, atBad))}));
    };
    const auto wav = [&](int bits) {
        return riff(concat({fmtPlain(3, 2, 44100, uint32_t(bits / 4), uint32_t(bits)),
                            chunk("data", samples(bits, true, 0.0))}));
    };

    CSoundFileAnalysis analysis;
    analysis.blockSize = 1024;
    const auto want = numpyReference(values, 1024, analysis.hop(), 2);
    ASSERT_FALSE(want.empty());
    const auto analyse = [&](const Bytes& file, int64_t replaced) {
        CMemoryReader input(file.data(), int32_t(file.size()));
        CWaveFile reader;
        CAudioVizDataSpectrum out;
        EXPECT_EQ(test::takeMessage(reader.openFile(&input)), "");
        bool completed = false;
        EXPECT_EQ(test::takeMessage(analysis.run(reader, nullptr, out, completed)), "");
        EXPECT_TRUE(completed);
        EXPECT_EQ(reader.nonFiniteSamples, replaced);
        return out;
    };
    const double nan = std::nan(""), inf = HUGE_VAL;
    const struct {
        const char* name;
        int bits;
        const char* compression;
        double stored;
    } table[] = {
        {"fl32 NaN", 32, "fl32", nan}, {"fl32 +inf", 32, "fl32", inf}, {"fl32 -inf", 32, "fl32", -inf},
        {"fl64 NaN", 64, "fl64", nan}, {"fl64 +inf", 64, "fl64", inf}, {"fl64 -inf", 64, "fl64", -inf},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        const CAudioVizDataSpectrum fromWave = analyse(wav(c.bits), 0);
        const CAudioVizDataSpectrum fromAifc = analyse(aifc(c.bits, c.compression, c.stored), 1);
        expectSpectrumNear(fromWave, want);
        ASSERT_EQ(fromAifc.values.count(), fromWave.values.count());
        for (int32_t k = 0; k < fromWave.values.count(); ++k)
            ASSERT_EQ(fromAifc.values[k], fromWave.values[k]) << "point " << k;
    }
}

// A float file may hold finite samples far beyond full scale. The spectrum of samples 2^900 times
// larger is the spectrum 2^900 times larger, bit for bit (a power of two scales every step of the
// analysis exactly), not infinities from squares beyond the largest double; samples at the largest
// double itself give bins that stay at the largest double rather than overflow.
TEST(SoundSpectrum, HugeFiniteSamplesKeepTheirScaleAndStayFinite) {
    const size_t frames = 20000;
    std::vector<std::vector<double>> base = {spectrumNoise(frames, 41), spectrumNoise(frames, 42, 0.3)};
    std::vector<std::vector<double>> huge = base;
    for (auto& channel : huge)
        for (double& v : channel) v = std::ldexp(v, 900);
    const double largest = std::numeric_limits<double>::max();
    // Alternating signs at the largest double: all of it lies in the Nyquist point.
    std::vector<double> extreme(frames);
    for (size_t i = 0; i < frames; ++i) extreme[i] = i % 2 ? -largest : largest;
    for (const int32_t type : {2, 1}) {
        SCOPED_TRACE(type);
        CSoundFileAnalysis analysis;
        analysis.analysisType = type;
        analysis.blockSize = 1024;
        const auto analyse = [&](const std::vector<std::vector<double>>& channels) {
            CMemorySound sound(channels, 48000.0);
            CAudioVizDataSpectrum out;
            bool completed = false;
            EXPECT_EQ(test::takeMessage(analysis.run(sound, nullptr, out, completed)), "");
            EXPECT_TRUE(completed);
            return out;
        };
        const CAudioVizDataSpectrum plain = analyse(base), scaled = analyse(huge);
        ASSERT_EQ(scaled.values.count(), plain.values.count());
        for (int32_t k = 0; k < plain.values.count(); ++k)
            ASSERT_EQ(scaled.values[k], std::ldexp(plain.values[k], 900)) << "point " << k;

        const CAudioVizDataSpectrum top = analyse({extreme});
        ASSERT_EQ(top.values.count(), 513);
        for (int32_t k = 0; k < top.values.count(); ++k)
            ASSERT_TRUE(std::isfinite(top.values[k]) && top.values[k] >= 0.0) << "point " << k;
        // Every whole frame holds about N / 2 times the largest double at its Nyquist point, the
        // largest of all (points beside it, and the frames that hold the file's ends, may reach the
        // largest double as well).
        if (type == 1) {
            EXPECT_EQ(top.values[512], largest);
        }
        for (int32_t k = 0; k < 512; ++k) ASSERT_LE(top.values[k], top.values[512]) << "point " << k;
        EXPECT_GT(top.values[512], 0.0);
    }
}

} // namespace soundfilespectrumtest
