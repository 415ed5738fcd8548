// How long a program change holds the output silent while audio plays, as a host sees it: the
// built library loaded through its entry points (in a fresh process), a stereo instance at 48 kHz
// playing a steady tone with a little noise in blocks of the host's size, and each factory
// program selected in turn between two render calls, as a user auditions presets. After each
// change the output fades out, rests in silence while the new program is built, and fades back
// in; the silence is the longest run of frames whose every channel is exactly zero.
//
// A large block's frames pay for the whole of a program's building at once, so at a host's usual
// block sizes the silence must stay within what a change took before the building was shared out
// over small blocks; at small blocks it is shared out and must not grow.
#include "Fakes/CHostedPlugin.h"
#include "HostInstance.h"
#include "Platform/AAXHostInterfaces.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace programchangesilencetest {

namespace {

using namespace kel;

constexpr double kRate = 48000.0;
constexpr uint32_t kStereo = 0x00010002;
constexpr int32_t kChannels = 2;
// Audio played before the first change and after each one (well past the dip).
constexpr double kSettleSeconds = 0.5;
constexpr double kAfterSeconds = 0.3;

// The longest silence after the change to each program 1, 2, ... in frames, for one block size,
// measured in a fresh process that loads the library; empty when that failed (the message says
// why).
std::vector<int32_t> silencesAtBlock(int32_t block, std::string& message) {
    test::CTempFolder folder{"program-change-silence"};
    int fds[2];
    if (pipe(fds) != 0) {
        message = "no pipe";
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        setenv("XDG_CONFIG_HOME", folder.file("config").c_str(), 1);
        setenv("HALMIRA_CACHE_DIR", folder.file("cache").c_str(), 1);
        unsetenv("HALMIRA_LOG_FILE");
        std::string out;
        CHostedPlugin plugin;
        std::string why;
        if (!plugin.load(CHostedPlugin::pathFromEnvironment(HALMIRA_PLUGIN_PATH), why)) {
            out = "error " + why;
        } else {
            CHostedInstance instance(plugin.effect(), kStereo, float(kRate));
            const AAX_RenderProc render = renderProcFor(plugin.effect(), kStereo);
            if (!instance.ok() || !render) {
                out = "error no stereo instance";
            } else {
                auto select = [&](int32_t program) {
                    return instance.params->onHostNotification(kAAX_NotifySelectProgram, &program,
                                                               sizeof program) == kAAX_Success;
                };
                std::vector<float> in(size_t(kChannels) * size_t(block)),
                    output(size_t(kChannels) * size_t(block));
                float* inputs[kChannels] = {in.data(), in.data() + block};
                float* outputs[kChannels] = {output.data(), output.data() + block};
                int32_t length = block;
                AAX_AlgorithmContext context{};
                context.inputs = inputs;
                context.outputs = outputs;
                context.bufferLength = &length;
                context.privateData = &instance.slot;
                int64_t frame = 0;
                uint32_t noise = 1;
                int32_t run = 0, longest = 0;
                // Plays seconds of audio and returns the longest silence in it.
                auto play = [&](double seconds) {
                    run = longest = 0;
                    const int64_t calls = int64_t(std::ceil(seconds * kRate / double(block)));
                    for (int64_t c = 0; c < calls; ++c) {
                        for (int32_t i = 0; i < block; ++i, ++frame) {
                            noise = noise * 1664525u + 1013904223u;
                            const double t = double(frame) / kRate;
                            const float v = float(0.3 * std::sin(2.0 * std::numbers::pi * 220.0 * t) +
                                                  0.05 * (double(noise >> 8) / double(1u << 24) - 0.5));
                            inputs[0][i] = v;
                            inputs[1][i] = -v;
                        }
                        AAX_AlgorithmContext* batch[] = {&context};
                        render(batch, batch + 1);
                        for (int32_t i = 0; i < block; ++i) {
                            run = outputs[0][i] == 0.0f && outputs[1][i] == 0.0f ? run + 1 : 0;
                            longest = std::max(longest, run);
                        }
                        // The main loop turns in the host's idle time, every few calls.
                        if (c % 16 == 15) plugin.pump();
                    }
                    return longest;
                };
                play(kSettleSeconds);
                for (int32_t program = 1; select(program); ++program) {
                    plugin.pump();
                    out += std::to_string(play(kAfterSeconds)) + " ";
                }
            }
        }
        const ssize_t written = write(fds[1], out.data(), out.size());
        close(fds[1]);
        _exit(written == ssize_t(out.size()) ? 0 : 1);
    }
    close(fds[1]);
    std::string text;
    char chunk[256];
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) text.append(chunk, size_t(n));
    close(fds[0]);
    int status = -1;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.rfind("error ", 0) == 0) {
        message = text.empty() ? "the measuring process failed" : text;
        return {};
    }
    std::vector<int32_t> frames;
    std::istringstream words(text);
    for (int32_t n; words >> n;) frames.push_back(n);
    return frames;
}

// The longest silence each change to program 1, 2, ... 10 may hold, in frames at 48 kHz, by the
// host's block size. At 256 frames and above: what a change held before its work was shared out
// over small blocks (one frame, the fade-out's last, where the new program played at once); at
// 32 and 64 frames: what the sharing gave before a block could take several of its steps.
struct CBound {
    int32_t block;
    int32_t frames[10];
};
constexpr CBound kBounds[] = {
    {32, {865, 609, 545, 1217, 1729, 449, 961, 833, 801, 769}},
    {64, {1025, 769, 641, 1153, 1729, 513, 1089, 961, 961, 961}},
    {256, {577, 321, 321, 833, 1089, 321, 577, 577, 577, 577}},
    {512, {833, 1, 1, 833, 1345, 1, 833, 833, 833, 833}},
    {1024, {833, 1, 1, 833, 1345, 1, 833, 1, 1, 1}},
};

} // namespace

TEST(ProgramChangeSilence, NoChangeIsSilentLongerThanItsBlockSizeAllows) {
    for (const CBound& bound : kBounds) {
        SCOPED_TRACE("blocks of " + std::to_string(bound.block));
        std::string message;
        const std::vector<int32_t> frames = silencesAtBlock(bound.block, message);
        ASSERT_EQ(frames.size(), std::size(bound.frames)) << message;
        for (size_t i = 0; i < frames.size(); ++i) {
            // Every change dips to silence: the fade-out's last frame at least.
            EXPECT_GE(frames[i], 1) << "no dip at the change to program " << i + 1;
            EXPECT_LE(frames[i], bound.frames[i])
                << "the change to program " << i + 1 << " held " << frames[i] << " silent frames ("
                << double(frames[i]) * 1000.0 / kRate << " ms)";
        }
    }
}

} // namespace programchangesilencetest
