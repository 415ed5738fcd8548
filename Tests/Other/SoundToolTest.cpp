// halmira-tool sound end to end: the built tool runs as a child process on files built on the
// test side. What `info` prints follows from the bytes of each file; a copy reads back with the
// source's frames and metadata; usage errors end with status 2, file errors with status 1 and the
// framework's message, and no failed copy leaves anything in OUT's place.
#include "Core/Base/CString.h"
#include "Other/CWaveFile.h"
#include "SoundTestSupport.h"
#include "Support/FlacFileWriter.h"
#include "Support/ToolProcess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace soundtooltest {

using namespace kel;
using namespace soundtest;
using kel::test::CToolResult;

namespace {

CToolResult runSound(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"sound"};
    all.insert(all.end(), args.begin(), args.end());
    return kel::test::runProgram(HALMIRA_TOOL_PATH, all);
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        out.push_back(text.substr(at, end - at));
    if (at < text.size()) out.push_back(text.substr(at));
    return out;
}

// The first line of standard error, the one that carries the message.
std::string firstLine(const std::string& text) {
    const std::vector<std::string> all = lines(text);
    return all.empty() ? std::string() : all[0];
}

// Runs the tool and checks how it failed: the status, nothing on standard output, the message
// line on standard error and the start of the line after it (the usage, or the first location).
void expectFailure(const std::vector<std::string>& args, int status, const std::string& message,
                   const std::string& next) {
    SCOPED_TRACE(message);
    const CToolResult r = runSound(args);
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(r.out, "");
    const std::vector<std::string> err = lines(r.err);
    ASSERT_GE(err.size(), 2u) << r.err;
    EXPECT_EQ(err[0], message);
    EXPECT_EQ(err[1].rfind(next, 0), 0u) << err[1];
}

// 16-bit samples: frame f, channel c holds f * 100 + c * 7 - 300, wrapped to a signed 16-bit value.
int16_t value16(int f, int c) {
    return int16_t(uint16_t(f * 100 + c * 7 - 300));
}
double sample16(int f, int c) {
    return value16(f, c) / 32768.0;
}
Bytes samples16(int frames, int channels, bool little) {
    ByteWriter w;
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            const uint32_t v = uint16_t(value16(f, c));
            little ? w.le16(v) : w.be16(v);
        }
    return w.b;
}

class SoundTool : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(m_folder.path().empty()); }
    std::string path(const std::string& name) const { return m_folder.file(name); }
    std::string make(const std::string& name, const Bytes& bytes) const {
        const std::string p = path(name);
        EXPECT_TRUE(writeFile(p, bytes));
        return p;
    }

    TempFolder m_folder{"soundtool"};
};

// --- info ----------------------------------------------------------------------------------------

TEST_F(SoundTool, InfoOfEachContainer) {
    struct Case {
        const char* name;
        Bytes file;
        std::string expected;
    };
    const Bytes fmt16s = fmtPcm(2, 44100, 16);
    const Bytes data16 = chunk("data", samples16(4, 2, true));
    const std::string stereo16 = "sample format: PCM integer, little-endian\nbits: 16\nsample rate: 44100\n"
                                 "channels: 2\nframes: 4\n";
    const std::string mono16Big = "sample format: PCM integer, big-endian\nbits: 16\nsample rate: 44100\n"
                                  "channels: 1\nframes: 4\n";
    const Bytes comm16 = commChunk(1, 4, 16, extended80(44100));
    const Bytes ssnd16 = ssndChunk(samples16(4, 1, false));
    const Case cases[] = {
        {"wave with metadata",
         riff(concat(
             {fmt16s, data16,
              listChunk("INFO", concat({chunk("INAM", textBytes("Song")), chunk("ICMT", textBytes("Note")),
                                        chunk("IART", textBytes("Artist"))})),
              cueChunk({cuePoint(1, 2, "data", 0, 0)}), listChunk("adtl", labl(1, "go"))})),
         "container: RIFF WAVE\n" + stereo16 +
             "title: Song\ncomment: Note\ntext IART: Artist\ncue 1: position 2, label \"go\"\n"},
        {"aiff", form("AIFF", concat({comm16, ssnd16})), "container: AIFF\n" + mono16Big},
        {"aiff-c", form("AIFC", concat({commChunk(1, 4, 16, extended80(44100), "NONE"), ssnd16})),
         "container: AIFF-C\n" + mono16Big},
        {"aiff-c sowt",
         form("AIFC",
              concat({commChunk(1, 4, 16, extended80(44100), "sowt"), ssndChunk(samples16(4, 1, true))})),
         "container: AIFF-C\nsample format: PCM integer, little-endian\nbits: 16\nsample rate: 44100\n"
         "channels: 1\nframes: 4\n"},
        {"aiff-c float",
         form("AIFC", concat({commChunk(1, 2, 32, extended80(44100), "fl32"), ssndChunk(Bytes(8, 0))})),
         "container: AIFF-C\nsample format: IEEE float\nbits: 32\nsample rate: 44100\nchannels: 1\nframes: "
         "2\n"},
        {"wave64",
         w64(concat({w64Chunk(kW64Fmt, fmtContent(fmt16s)), w64Chunk(kW64Data, samples16(4, 2, true))})),
         "container: Wave64\n" + stereo16},
        {"rf64", riff(concat({fmt16s, data16}), "RF64"), "container: RF64\n" + stereo16},
        {"extensible",
         riff(concat({fmtExtensible(2, 48000, 6, 24, 20, 3, kPcmGuid), chunk("data", Bytes(12, 0))})),
         "container: RIFF WAVE\nsample format: PCM integer, little-endian\nbits: 20 in 24-bit slots\n"
         "sample rate: 48000\nchannels: 2\nchannel mask: 0x3\nframes: 2\n"},
        {"broadcast wave", riff(concat({chunk("bext", bextContent("Take", "A=PCM\r\n")), fmt16s, data16})),
         "container: RIFF WAVE (BWF)\n" + stereo16 +
             "description: Take\noriginator: Halmira\norigination date: 2024-05-06\norigination time: "
             "12:34:56\ntime reference: 6604705263\nbext version: 2\ncoding history:\nA=PCM \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CToolResult r = runSound({"info", make("file", c.file)});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.expected);
    }
}

// A file cut short inside its sample data (here a 4,800-frame stereo file cut to 2,397 whole
// frames and half of the next) is named as such: info lists what it found, then says so with
// status 1; a copy fails on the frames that are missing and leaves no file behind.
TEST_F(SoundTool, AFileCutShortIsNamedAndNotCopied) {
    Bytes bytes = riff(concat({fmtPcm(2, 48000, 16), chunk("data", samples16(4800, 2, true))}));
    bytes.resize(12 + 24 + 8 + 2397 * 4 + 2);
    const std::string cut = make("cut.wav", bytes);
    const CToolResult info = runSound({"info", cut});
    EXPECT_EQ(info.status, 1);
    EXPECT_NE(info.out.find("frames: 4800\n"), std::string::npos) << info.out;
    EXPECT_EQ(info.err, "sound: " + cut + " is cut short: 4800 frames declared, 2397 present\n");
    const CToolResult copy = runSound({"copy", cut, path("out.wav")});
    EXPECT_EQ(copy.status, 1);
    EXPECT_NE(copy.err.find("cut short inside its sample data: 4800 frames declared, 2397 present"),
              std::string::npos)
        << copy.err;
    EXPECT_NE(access(path("out.wav").c_str(), F_OK), 0);
}

// A ".flac" file (any case) is read through the FLAC reader and decoded whole: its header
// fields, the frames decoded, and a damaged stream fails with the reader's message.
TEST_F(SoundTool, InfoOfAFlacFileDecodesItWhole) {
    std::vector<int32_t> codes(2 * 5000);
    for (size_t i = 0; i < codes.size(); ++i) codes[i] = int32_t((i * 7919) % 60000) - 30000;
    const std::string good = path("a.FLAC");
    ASSERT_TRUE(kel::test::writeFlacFile(good, codes, 2, 16, 96000));
    const CToolResult info = runSound({"info", good});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.out, "container: FLAC\nsample rate: 96000\nchannels: 2\nframes: 5000\nframes decoded: 5000\n");
    Bytes bytes = soundtest::readFile(good);
    bytes.resize(bytes.size() * 2 / 3);
    const std::string cut = make("cut.flac", bytes);
    const CToolResult damaged = runSound({"info", cut});
    EXPECT_EQ(damaged.status, 1);
    EXPECT_NE(damaged.err.find("FLAC stream decoding error in '" + cut + "'"), std::string::npos) << damaged.err;
}

// --- copy ----------------------------------------------------------------------------------------

TEST_F(SoundTool, CopyToFloatKeepsEveryFrameAndTheMetadata) {
    const int frames = 3 * CWaveFile::kBufferFrames / 2 + 7; // across a block boundary
    const std::string in =
        make("in.wav", riff(concat({fmtPcm(2, 48000, 16), chunk("data", samples16(frames, 2, true)),
                                    cueChunk({cuePoint(5, 1000, "data", 0, 0)}),
                                    listChunk("INFO", chunk("INAM", textBytes("Copied")))})));
    const std::string out = path("out.wav");
    const CToolResult r = runSound({"copy", in, out, "--bits", "f32"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");

    const CToolResult info = runSound({"info", out});
    EXPECT_EQ(info.out, "container: RIFF WAVE\nsample format: IEEE float\nbits: 32\nsample rate: 48000\n"
                        "channels: 2\nframes: " +
                            std::to_string(frames) + "\ntitle: Copied\ncue 5: position 1000\n");
    // 16-bit values are exact in 32-bit floats.
    CWaveFile copy;
    ASSERT_EQ(takeMessage(copy.open(CString(out.c_str()))), "");
    std::vector<double> l(size_t(frames) + 1), r2(size_t(frames) + 1);
    double* channels[] = {l.data(), r2.data()};
    int32_t delivered = 0;
    ASSERT_EQ(takeMessage(copy.readFrames(channels, frames + 1, delivered)), "");
    ASSERT_EQ(delivered, frames);
    for (int f = 0; f < frames; ++f) {
        ASSERT_EQ(l[size_t(f)], sample16(f, 0)) << f;
        ASSERT_EQ(r2[size_t(f)], sample16(f, 1)) << f;
    }
}

TEST_F(SoundTool, CopyOfAiffIntoWaveKeepsTheSamplesWithinOneStep) {
    const int frames = 5000;
    const std::string in = make("in.aiff", form("AIFF", concat({commChunk(1, frames, 16, extended80(44100)),
                                                                ssndChunk(samples16(frames, 1, false))})));
    for (const char* bits : {"", "24"}) {
        SCOPED_TRACE(bits);
        const std::string out = path("out.wav");
        std::vector<std::string> args = {"copy", in, out};
        if (*bits) args.insert(args.end(), {"--bits", bits});
        const CToolResult r = runSound(args);
        ASSERT_EQ(r.status, 0) << r.err;
        CWaveFile copy;
        ASSERT_EQ(takeMessage(copy.open(CString(out.c_str()))), "");
        EXPECT_TRUE(copy.isLittleEndian);
        EXPECT_EQ(copy.bitsPhysical, *bits ? 24 : 16);
        std::vector<double> got(frames);
        double* channels[] = {got.data()};
        int32_t delivered = 0;
        ASSERT_EQ(takeMessage(copy.readFrames(channels, frames, delivered)), "");
        ASSERT_EQ(delivered, frames);
        // Integer targets are dithered: within one step of the target's grid.
        const double step = std::ldexp(1.0, 1 - copy.bitsReal);
        for (int f = 0; f < frames; ++f) ASSERT_LE(std::abs(got[size_t(f)] - sample16(f, 0)), step) << f;
    }
}

// --- errors --------------------------------------------------------------------------------------

TEST_F(SoundTool, UsageErrorsEndWithStatus2AndTouchNothing) {
    const std::string in =
        make("in.wav", riff(concat({fmtPcm(1, 8000, 16), chunk("data", samples16(4, 1, true))})));
    const Bytes original = readFile(in);
    const std::string out = path("out.wav");
    const std::string usage =
        "usage: halmira-tool sound info FILE | sound copy IN OUT [--bits 16|24|32|f32|f64]";
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "sound: a sub-command is required"},
        {{"play", in}, "sound: unknown sub-command"},
        {{"info"}, "sound: info takes one file"},
        {{"info", in, in}, "sound: info takes one file"},
        {{"copy", in}, "sound: copy takes IN and OUT"},
        {{"copy", in, out, "extra"}, "sound: too many arguments"},
        {{"copy", in, out, "--bits"}, "sound: --bits needs a value"},
        {{"copy", in, out, "--bits", "12"}, "sound: --bits takes 16, 24, 32, f32 or f64"},
        {{"copy", in, in, "--bits", "8"}, "sound: --bits takes 16, 24, 32, f32 or f64"},
    };
    for (const auto& [args, message] : cases) expectFailure(args, 2, message, usage);
    EXPECT_NE(access(out.c_str(), F_OK), 0);
    EXPECT_EQ(readFile(in), original);
}

TEST_F(SoundTool, FileErrorsEndWithStatus1AndTheFrameworksMessage) {
    const std::string ogg = make("a.ogg", concat({textBytes("OggS"), Bytes(40, 0)}));
    const std::string missing = path("none.wav");
    const std::string good =
        make("good.wav", riff(concat({fmtPcm(1, 8000, 16), chunk("data", samples16(4, 1, true))})));
    const std::string old = make("old.wav", textBytes("old content"));
    struct Case {
        std::vector<std::string> args;
        std::string message;
        std::string firstLocation; // source prefix of the first location line
    };
    const Case cases[] = {
        {{"info", missing},
         "sound: Unable to open file '" + missing + "' for reading (error 2).",
         "Core/CFileReader"},
        {{"info", ogg}, "sound: Unrecognized file type '1399285583'.", "Other/CWaveFile"},
        {{"copy", missing, old},
         "sound: Unable to open file '" + missing + "' for reading (error 2).",
         "Core/CFileReader"},
        {{"copy", ogg, ogg}, "sound: Unrecognized file type '1399285583'.", "Other/CWaveFile"},
        {{"copy", good, path("no/such/folder/out.wav")},
         "sound: Unable to open file '" + path("no/such/folder/out.wav") + "' for rewriting (error 2).",
         "Core/CFileWriter"},
    };
    const std::vector<Bytes> before = {readFile(ogg), readFile(good), readFile(old)};
    for (const Case& c : cases) expectFailure(c.args, 1, c.message, c.firstLocation);
    EXPECT_EQ((std::vector<Bytes>{readFile(ogg), readFile(good), readFile(old)}), before);
    EXPECT_NE(access(missing.c_str(), F_OK), 0);
    EXPECT_EQ(entriesIn(m_folder.path()), 3u); // no temporary file anywhere
}

// A copy that fails after it has begun (here the output may not grow beyond 100,000 bytes, so the
// second block of frames cannot be written) ends with status 1 and leaves OUT as it was: absent,
// its old content, or, when OUT is IN, the source itself. A read that fails mid-copy takes the
// same way through the writer (see the writer's tests, which cut a source short after opening).
TEST_F(SoundTool, FailedCopyLeavesOutAsItWas) {
    const int frames = 3 * CWaveFile::kBufferFrames;
    const Bytes source = riff(concat({fmtPcm(2, 48000, 16), chunk("data", samples16(frames, 2, true))}));
    std::signal(SIGXFSZ, SIG_IGN); // inherited by the tool: the write fails instead of the process
    for (const char* out : {"new", "existing", "in"}) {
        SCOPED_TRACE(out);
        TempFolder folder("soundtool");
        const std::string in = folder.file("in.wav");
        ASSERT_TRUE(writeFile(in, source));
        const std::string target = std::string(out) == "in" ? in : folder.file("out.wav");
        if (std::string(out) == "existing") {
            ASSERT_TRUE(writeFile(target, textBytes("old content")));
        }
        const Bytes before = readFile(target);
        const size_t entries = entriesIn(folder.path());

        rlimit old{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit small = old;
        small.rlim_cur = 100000;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const CToolResult r = runSound({"copy", in, target});
        setrlimit(RLIMIT_FSIZE, &old);

        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(firstLine(r.err).rfind("sound: Unable to write to file '" + target + "'", 0), 0u) << r.err;
        EXPECT_EQ(readFile(target), before);
        EXPECT_EQ(entriesIn(folder.path()), entries); // no temporary file left
    }
}

} // namespace

} // namespace soundtooltest
