// halmira-host describe: the plug-in's description (effect, components, category) and the host
// parameters of one instance with their names, step counts, defaults and default texts.
//
// halmira-host render IN|--demo OUT [--set NAME=TEXT]... [--automate NAME=TIME:TEXT,...]...
//     [--preset FILE.cpf] [--program N] [--block N] [--state-in FILE] [--state-out FILE] [--offline]
// renders a sound file (or the built-in demo signal) through one instance on a render thread of
// its own in host-sized blocks, after factory program N was selected (--program) and a preset or
// state restored, with parameter texts applied through the host's text-to-value
// path and automation at the given times (seconds) applied by the main thread between blocks,
// writes OUT as 32-bit float WAVE and prints latency, peak and RMS of input and output and the
// real-time factor. A file of 1 to 8 channels is rendered by the component of the layout its
// channel count stands for (kLayouts). A WAVE_FORMAT_EXTENSIBLE file names its speakers in its
// channel mask, in the mask's bit order (L R C LFE Lrear Rrear ... Lside Rside): its channels are
// handed to the plug-in in the layout's own order (L C R Ls Rs LFE for 5.1) and written back in
// the file's order with the same mask; any other file is handed over in file order. Bad input (a
// file cut short of the frames its header declares, in any format, one with no frames, one at a
// sample rate the plug-in does not serve), and any non-finite output sample (counted), give a
// message naming what was wrong and exit status 1; OUT and the state file are only written when
// the render succeeded. Non-finite input samples are read as 0, and the input's line says how many.
#include "HostRender.h"

#include "HostDemo.h"

#include "HostFiles.h"
#include "HostInstance.h"
#include "HostState.h"

#include "Fakes/CFakeController.h"
#include "Fakes/CFakeHost.h"
#include "Fakes/CHostedPlugin.h"

#include "Audio/Wrapper/SampleRateRange.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CError.h"
#include "Other/CFLACReader.h"
#include "Other/CWaveFile.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kel;
using Clock = std::chrono::steady_clock;

// Whether a file name ends in ".flac", in any case: such inputs are decoded as FLAC.
bool hasFlacExtension(const std::string& name) {
    if (name.size() < 5) return false;
    std::string tail = name.substr(name.size() - 5);
    for (char& c : tail) c = char(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".flac";
}

int failure(const std::string& message) {
    std::fprintf(stderr, "halmira-host: %s\n", message.c_str());
    return 1;
}

// A rate as a user wrote it: whole hertz without decimals, however large.
std::string rateText(double rate) {
    char text[64];
    if (std::isfinite(rate) && std::floor(rate) == rate && std::fabs(rate) < 1e18)
        std::snprintf(text, sizeof text, "%.0f", rate);
    else
        std::snprintf(text, sizeof text, "%.3f", rate);
    return text;
}

// The plug-in refuses a set-up at a rate it does not serve; a file's header may state any rate
// (2^31 Hz from a damaged one), so the render refuses it first, naming it, before anything is
// sized by it or the library is loaded.
bool checkRate(const std::string& in, double rate, std::string& message) {
    if (isServedSampleRate(rate)) return true;
    message = in + " has a sample rate of " + rateText(rate) + " Hz; " + rateText(kMinSampleRate) + " to " +
              rateText(kMaxSampleRate) + " Hz are rendered";
    return false;
}

std::string errorText(CError* error) {
    const CByteBuffer utf8 = CByteBuffer::initUtf8(CError::getText(error));
    CError::destroy(error);
    std::string text(reinterpret_cast<const char*>(utf8.data()), size_t(utf8.size()));
    // The message line; the source locations below it are for developers.
    const size_t end = text.find_first_of("\n", 0);
    if (end != std::string::npos) text.resize(end);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

std::string text(AAX_IACFEffectParameters_V3* params, const char* id,
                 AAX_Result (AAX_IACFEffectParameters::*get)(const char*, AAX_IString*) const) {
    CFakeHostString out;
    (params->*get)(id, &out);
    return out.Get();
}

// The channel layout a file of n channels is rendered in: the plug-in's component with this stem
// format (layout index in the high 16 bits, channel count in the low ones) on both sides. Where
// the plug-in offers several layouts of one count, the common one is taken.
//
// Each position of a layout lists the speakers of a WAVE channel mask that may feed it, the
// preferred first: 5.x surrounds are side or rear speakers, 7.x keeps the two apart.
enum : uint32_t {
    kFL = 0x1,
    kFR = 0x2,
    kFC = 0x4,
    kLFE = 0x8,
    kBL = 0x10,
    kBR = 0x20,
    kSL = 0x200,
    kSR = 0x400,
};
struct Layout {
    int32_t channels;
    uint32_t stemFormat;
    const char* speakers;
    uint32_t maskSpeakers[8][2];
};
constexpr Layout kLayouts[] = {
    {1, 0x00000001, "mono (M)", {{kFC, kFL}}},
    {2, 0x00010002, "stereo (L R)", {{kFL}, {kFR}}},
    {3, 0x00020003, "L C R", {{kFL}, {kFC}, {kFR}}},
    {4, 0x00040004, "quad (L R Ls Rs)", {{kFL}, {kFR}, {kBL, kSL}, {kBR, kSR}}},
    {5, 0x00050005, "5.0 (L C R Ls Rs)", {{kFL}, {kFC}, {kFR}, {kSL, kBL}, {kSR, kBR}}},
    {6, 0x00060006, "5.1 (L C R Ls Rs LFE)", {{kFL}, {kFC}, {kFR}, {kSL, kBL}, {kSR, kBR}, {kLFE}}},
    {7, 0x000B0007, "7.0 (L C R Lss Rss Lsr Rsr)", {{kFL}, {kFC}, {kFR}, {kSL}, {kSR}, {kBL}, {kBR}}},
    {8,
     0x000C0008,
     "7.1 (L C R Lss Rss Lsr Rsr LFE)",
     {{kFL}, {kFC}, {kFR}, {kSL}, {kSR}, {kBL}, {kBR}, {kLFE}}},
};

const Layout* layoutFor(int32_t channels) {
    for (const Layout& layout : kLayouts)
        if (layout.channels == channels) return &layout;
    return nullptr;
}

// For each position of the layout, the file channel that feeds it: the file's channels carry the
// speakers of its mask in ascending bit order. File order when the mask is 0, names fewer
// speakers than there are channels, or lacks one the layout needs.
std::vector<int32_t> fileChannelOrder(const Layout& layout, uint64_t mask) {
    std::vector<int32_t> order(size_t(layout.channels));
    for (int32_t p = 0; p < layout.channels; ++p) order[size_t(p)] = p;
    if (layout.channels < 2 || std::popcount(mask) < layout.channels) return order;
    std::vector<int32_t> mapped(order.size(), -1);
    uint64_t used = 0;
    for (int32_t p = 0; p < layout.channels; ++p) {
        for (const uint32_t speaker : layout.maskSpeakers[p]) {
            if (speaker == 0 || !(mask & speaker) || (used & speaker)) continue;
            used |= speaker;
            mapped[size_t(p)] = std::popcount(mask & (uint64_t(speaker) - 1));
            break;
        }
        if (mapped[size_t(p)] < 0 || mapped[size_t(p)] >= layout.channels) return order;
    }
    return mapped;
}

// --- describe ---------------------------------------------------------------------------------

const char* categoryName(uint32_t mask) {
    static const char* const names[] = {"EQ",           "Dynamics",   "PitchShift",   "Reverb",
                                        "Delay",        "Modulation", "Harmonic",     "NoiseReduction",
                                        "Dither",       "SoundField", "HWGenerators", "SWGenerators",
                                        "WrappedPlugin"};
    for (int i = 0; i < 13; ++i)
        if (mask == (1u << i)) return names[i];
    return "none";
}

} // namespace

int runDescribe(int argc, char**, int first) {
    if (argc != first) {
        std::fprintf(stderr, "usage: halmira-host describe\n");
        return 2;
    }
    CHostedPlugin library;
    std::string message;
    if (!library.load(CHostedPlugin::pathFromEnvironment(HALMIRA_PLUGIN_PATH), message))
        return failure(message);
    const CFakeCollection& collection = library.collection();
    const CFakeEffectDescriptor& effect = library.effect();
    std::printf("effect %s by %s, category %s (%u)\n", collection.effects[0].first.c_str(),
                collection.vendorName.c_str(), categoryName(effect.categoryMask), effect.categoryMask);
    std::string names;
    for (const std::string& n : effect.names) names += (names.empty() ? "" : ", ") + n;
    std::printf("names: %s\n", names.c_str());
    std::printf("components: %zu\n", effect.components.size());
    for (const auto& component : effect.components) {
        const auto& p = component.processProperties;
        const auto at = [&p](uint32_t k) { return p.count(k) ? uint32_t(p.at(k)) : 0u; };
        std::printf("  in 0x%08X out 0x%08X type 0x%08X / 0x%08X\n", at(51), at(52), at(13), at(14));
    }
    int result = 0;
    {
        CHostedInstance instance(effect, 0x00010002, 48000.0f);
        if (!instance.ok()) return failure("the plug-in could not create an instance");
        const std::vector<std::string> ids = hostParameterIds(instance.params);
        std::printf("host parameters: %zu\n", ids.size());
        for (const std::string& id : ids) {
            int32_t steps = 0;
            double def = 0.0;
            instance.params->hostParamStepCount(id.c_str(), &steps);
            instance.params->hostParamDefault(id.c_str(), &def);
            CFakeHostString defText;
            instance.params->hostParamTextFromValue(id.c_str(), def, &defText, 32);
            std::printf("  %-16s %-16s steps %2d default %.6f \"%s\"\n", id.c_str(),
                        text(instance.params, id.c_str(), &AAX_IACFEffectParameters::hostParamName).c_str(),
                        steps, def, defText.Get());
        }
        library.pump();
    }
    if (library.liveObjects() != 0) result = failure("objects of the plug-in outlived their release");
    return result;
}

// --- render -------------------------------------------------------------------------------

namespace {

struct AutomationPoint {
    int64_t frame;
    std::string id;
    std::string text;
};

struct RenderOptions {
    std::string in, out, preset, stateIn, stateOut, program;
    bool demo = false, offline = false, hasProgram = false;
    int32_t block = 512;
    std::vector<std::pair<std::string, std::string>> sets;
    std::vector<std::pair<std::string, std::string>> automations; // NAME, TIME:TEXT,...
};

// Peak and RMS of the finite samples, in dBFS however large they are (a 64-bit float file may hold
// samples near 1e308, whose squares only a long double holds), and the count of samples that
// were not finite: the readers deliver those as 0, so they are in neither figure, and the line
// says so instead of letting a peak stand for a file that holds infinities or NaNs.
struct Levels {
    double peak = 0.0;
    long double sumSquares = 0.0L;
    int64_t count = 0;
    int64_t nonFinite = 0;
    void add(double v) {
        peak = std::max(peak, std::fabs(v));
        sumSquares += (long double)v * v;
        ++count;
    }
    std::string text() const {
        const auto db = [](long double v) { return v > 0.0L ? 20.0 * double(std::log10(v)) : -INFINITY; };
        const long double rms = count ? std::sqrt(sumSquares / (long double)count) : 0.0L;
        char line[160];
        std::snprintf(line, sizeof line, "peak %.2f dBFS, RMS %.2f dBFS", db(peak), db(rms));
        std::string text = line;
        if (nonFinite > 0)
            text += "; " + std::to_string(nonFinite) + " non-finite sample(s) (infinity or NaN) read as 0";
        return text;
    }
};

// Applies a text through the host's text-to-value path, as the host's automation.
bool applyText(CHostedInstance& instance, const std::string& id, const std::string& value,
               std::string& message) {
    AAX_IACFEffectParameters_V3* p = instance.params;
    int32_t index = -1;
    if (p->hostParamPosition(id.c_str(), &index) != kAAX_Success) {
        message = "unknown parameter \"" + id + "\"";
        return false;
    }
    double normalised = 0.0;
    const kel::AAX_Result result =
        p->hostParamValueFromText(id.c_str(), &normalised, CFakeHostString(value.c_str()));
    if (result != kAAX_Success) {
        message = "\"" + value + "\" is not a value of " + id;
        return false;
    }
    p->acceptHostParamValue(id.c_str(), normalised, 0);
    return true;
}

bool parseAutomation(const std::string& id, const std::string& list, double rate,
                     std::vector<AutomationPoint>& out, std::string& message) {
    size_t start = 0;
    while (start <= list.size()) {
        const size_t end = std::min(list.find(',', start), list.size());
        const std::string point = list.substr(start, end - start);
        const size_t colon = point.find(':');
        char* stop = nullptr;
        const double time = colon == std::string::npos ? -1.0 : std::strtod(point.c_str(), &stop);
        if (colon == std::string::npos || stop != point.c_str() + colon || !(time >= 0.0) ||
            colon + 1 >= point.size()) {
            message = "automation point \"" + point + "\" of " + id + " is not TIME:TEXT";
            return false;
        }
        // strtod reads nothing as 0 and takes "inf": neither is a time.
        if (colon == 0 || !std::isfinite(time)) {
            message = "automation point \"" + point + "\" of " + id + ": the time \"" +
                      point.substr(0, colon) + "\" is not a finite number of seconds";
            return false;
        }
        // A time past the input's end is never reached; as a frame it must not wrap around.
        const double frame = time * rate;
        out.push_back(
            {frame < 9.0e18 ? int64_t(std::llround(frame)) : INT64_MAX, id, point.substr(colon + 1)});
        start = end + 1;
        if (end == list.size()) break;
    }
    return true;
}

bool splitNameText(const std::string& arg, std::string& name, std::string& value) {
    const size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    name = arg.substr(0, eq);
    value = arg.substr(eq + 1);
    return true;
}

int renderUsage(const std::string& why) {
    std::fprintf(
        stderr,
        "halmira-host render: %s\n"
        "usage: halmira-host render IN|--demo OUT [--set NAME=TEXT]... [--automate NAME=TIME:TEXT,...]...\n"
        "                           [--preset FILE.cpf] [--program N] [--block N] [--state-in FILE]\n"
        "                           [--state-out FILE] [--offline]\n"
        "IN has 1 to 8 channels, rendered in this layout by channel count:\n",
        why.c_str());
    for (const Layout& layout : kLayouts)
        std::fprintf(stderr, "  %d: %s\n", layout.channels, layout.speakers);
    return 2;
}

// Selects a factory program as a host offering the plug-in's factory bank as programs does.
bool selectProgram(CHostedInstance& instance, const std::string& text, std::string& message) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || errno == ERANGE || n < INT32_MIN || n > INT32_MAX) {
        message = "--program: \"" + text + "\" is not a program number";
        return false;
    }
    const int32_t index = int32_t(n);
    const AAX_Result result =
        instance.params->onHostNotification(kAAX_NotifySelectProgram, &index, uint32_t(sizeof index));
    if (result == kAAX_NoSuchParameter) {
        message = "--program: the plug-in has no factory program " + text;
        return false;
    }
    if (result != kAAX_Success) {
        message =
            "--program: the plug-in refused program " + text + " (result " + std::to_string(result) + ")";
        return false;
    }
    return true;
}

} // namespace

int runRender(int argc, char** argv, int first) {
    RenderOptions o;
    std::vector<std::string> positional;
    for (int i = first; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&](std::string& target) {
            if (i + 1 >= argc) return false;
            target = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--set" || a == "--automate") {
            std::string name, text;
            if (!value(v) || !splitNameText(v, name, text)) return renderUsage(a + " takes NAME=...");
            (a == "--set" ? o.sets : o.automations).emplace_back(name, text);
        } else if (a == "--preset") {
            if (!value(o.preset)) return renderUsage("--preset needs a file");
        } else if (a == "--state-in") {
            if (!value(o.stateIn)) return renderUsage("--state-in needs a file");
        } else if (a == "--state-out") {
            if (!value(o.stateOut)) return renderUsage("--state-out needs a file");
        } else if (a == "--block") {
            if (!value(v)) return renderUsage("--block needs a size");
            char* end = nullptr;
            const long n = std::strtol(v.c_str(), &end, 10);
            if (*end || n < 1 || n > 65536) return renderUsage("--block takes 1 to 65536 frames");
            o.block = int32_t(n);
        } else if (a == "--offline") {
            o.offline = true;
        } else if (a == "--demo") {
            o.demo = true;
        } else if (a == "--program") {
            if (!value(o.program)) return renderUsage("--program needs a number");
            o.hasProgram = true;
        } else if (!a.empty() && a[0] == '-') {
            return renderUsage("unknown option " + a);
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != (o.demo ? 1u : 2u)) return renderUsage("give IN (or --demo) and OUT");
    o.out = positional.back();
    if (!o.demo) o.in = positional[0];

    // The input, whole, in doubles.
    std::vector<std::vector<double>> input;
    Levels inLevels;
    std::string message;
    double rate = 48000.0;
    uint64_t channelMask = 0; // the file's speakers, 0 when it names none
    if (o.demo) {
        input = demoSignal(rate);
    } else if (hasFlacExtension(o.in)) {
        CFLACReader file;
        if (CError* error = file.openFLAC(CString(o.in.c_str())))
            return failure("cannot read " + o.in + ": " + errorText(error));
        rate = file.sampleRate;
        if (!checkRate(o.in, rate, message)) return failure(message);
        if (!layoutFor(file.channelCount))
            return failure(o.in + " has " + std::to_string(file.channelCount) +
                           " channels; 1 to 8 are rendered");
        // The declared length sizes nothing (it may be absent or wrong): the channels grow by
        // what is actually decoded, and a damaged stream fails the render.
        input.assign(size_t(file.channelCount), {});
        std::vector<std::vector<double>> block(input.size(),
                                               std::vector<double>(size_t(CFLACReader::kMaxFrames)));
        std::vector<double*> ptrs(input.size());
        for (size_t c = 0; c < input.size(); ++c) ptrs[c] = block[c].data();
        for (;;) {
            int32_t got = 0;
            if (CError* error = file.readFrames(ptrs.data(), CFLACReader::kMaxFrames, got))
                return failure("cannot read " + o.in + ": " + errorText(error));
            if (got <= 0) break;
            for (size_t c = 0; c < input.size(); ++c)
                input[c].insert(input[c].end(), block[c].begin(), block[c].begin() + got);
        }
    } else {
        CWaveFile file;
        if (CError* error = file.open(CString(o.in.c_str())))
            return failure("cannot read " + o.in + ": " + errorText(error));
        rate = file.sampleRate;
        channelMask = file.channelMask;
        if (!checkRate(o.in, rate, message)) return failure(message);
        if (!layoutFor(file.channelCount))
            return failure(o.in + " has " + std::to_string(file.channelCount) +
                           " channels; 1 to 8 are rendered");
        // Checked before anything is sized by the declared length, which a damaged header makes
        // as large as it likes. The length is declared by the data's size (WAVE family) and, in
        // AIFF, also by the format chunk: a file whose data holds less than either was cut short.
        const int64_t declared = std::max(file.frameCount, file.statedFrames);
        if (file.framesInFile < declared)
            return failure(o.in + " is cut short: " + std::to_string(declared) + " frames declared, " +
                           std::to_string(file.framesInFile) + " present");
        input.assign(size_t(file.channelCount), std::vector<double>(size_t(file.frameCount)));
        std::vector<double*> ptrs(input.size());
        int64_t at = 0;
        while (at < file.frameCount) {
            for (size_t c = 0; c < input.size(); ++c) ptrs[c] = input[c].data() + at;
            const int32_t want = int32_t(std::min<int64_t>(65536, file.frameCount - at));
            int32_t got = 0;
            if (CError* error = file.readFrames(ptrs.data(), want, got))
                return failure("cannot read " + o.in + ": " + errorText(error));
            if (got <= 0) break;
            at += got;
        }
        for (auto& c : input) c.resize(size_t(at));
        inLevels.nonFinite = file.nonFiniteSamples;
    }
    const int32_t channels = int32_t(input.size());
    const int64_t frames = int64_t(input[0].size());
    // Nothing to render is no render: OUT would be an empty file and the levels meaningless.
    if (frames == 0) return failure(o.in + " holds no sample frames");
    const uint32_t stemFormat = layoutFor(channels)->stemFormat;
    // The plug-in's positions, each fed by the file channel of its speaker.
    const std::vector<int32_t> fileChannelOf = fileChannelOrder(*layoutFor(channels), channelMask);
    {
        std::vector<std::vector<double>> fileOrder = std::move(input);
        input.resize(fileOrder.size());
        for (size_t p = 0; p < input.size(); ++p) input[p] = std::move(fileOrder[size_t(fileChannelOf[p])]);
    }

    CHostedPlugin library;
    if (!library.load(CHostedPlugin::pathFromEnvironment(HALMIRA_PLUGIN_PATH), message))
        return failure(message);
    int result = 0;
    double seconds = 0.0;
    int32_t latency = 0;
    Levels outLevels;
    std::vector<uint8_t> stateBytes;
    std::vector<std::vector<float>> output{size_t(channels), std::vector<float>(size_t(frames))};
    {
        CHostedInstance instance(library.effect(), stemFormat, float(rate));
        if (!instance.ok()) return failure("the plug-in could not create an instance");
        if (o.offline) instance.params->onHostNotification(kAAX_NotifyEnterOffline, nullptr, 0);
        if (o.hasProgram && !selectProgram(instance, o.program, message)) return failure(message);
        if (!o.preset.empty() && !applyStateFile(instance.params, o.preset, "preset", message))
            return failure(message);
        if (!o.stateIn.empty() && !applyStateFile(instance.params, o.stateIn, "state file", message))
            return failure(message);
        for (const auto& [id, value] : o.sets)
            if (!applyText(instance, id, value, message)) return failure(message);
        std::vector<AutomationPoint> points;
        for (const auto& [id, list] : o.automations) {
            int32_t index = -1;
            if (instance.params->hostParamPosition(id.c_str(), &index) != kAAX_Success)
                return failure("unknown parameter \"" + id + "\"");
            if (!parseAutomation(id, list, rate, points, message)) return failure(message);
            for (const AutomationPoint& p : points) {
                double n = 0.0;
                if (p.id == id && instance.params->hostParamValueFromText(
                                      id.c_str(), &n, CFakeHostString(p.text.c_str())) != kAAX_Success)
                    return failure("\"" + p.text + "\" is not a value of " + id);
            }
        }
        // The process procedure of the component of this channel layout, as the host would call it.
        const AAX_RenderProc renderProc = renderProcFor(library.effect(), stemFormat);
        if (!renderProc)
            return failure(std::string("the plug-in has no component for ") + layoutFor(channels)->speakers);
        std::stable_sort(
            points.begin(), points.end(),
            [](const AutomationPoint& a, const AutomationPoint& b) { return a.frame < b.frame; });
        library.pump();

        // The render thread renders up to the next automation point and waits there for the main
        // thread to apply it, as a host's automation thread would between two render calls. The
        // main thread otherwise sleeps and pumps the library at a host's idle rate: a host's main
        // thread does not wake thousands of times a second, and one that did would take the
        // processor from the render calls whenever both share one (the speed runs pin the whole
        // process to one core).
        constexpr auto kIdlePeriod = std::chrono::milliseconds(10);
        std::mutex gate;
        std::condition_variable wake; // the render thread waits at the limit, or is done
        std::atomic<int64_t> limit{points.empty() ? frames : std::min(frames, points[0].frame)};
        std::atomic<int64_t> done{0};
        bool renderWaiting = false; // under gate
        AAX_AlgorithmContext context{};
        double renderSeconds = 0.0; // written by the render thread, read after it joined
        std::thread render([&] {
            std::vector<float> in(size_t(channels) * size_t(o.block));
            std::vector<float*> inPtr(static_cast<size_t>(channels)), outPtr(static_cast<size_t>(channels));
            for (int32_t c = 0; c < channels; ++c) inPtr[size_t(c)] = in.data() + size_t(c) * size_t(o.block);
            int32_t length = 0;
            context.inputs = inPtr.data();
            context.outputs = outPtr.data();
            context.bufferLength = &length;
            context.privateData = &instance.slot;
            AAX_AlgorithmContext* batch[] = {&context};
            int64_t at = 0;
            while (at < frames) {
                if (at >= limit.load(std::memory_order_acquire)) {
                    std::unique_lock<std::mutex> lock(gate);
                    renderWaiting = true;
                    wake.notify_all();
                    wake.wait(lock, [&] { return at < limit.load(std::memory_order_acquire); });
                    renderWaiting = false;
                    continue;
                }
                const int64_t until = limit.load(std::memory_order_acquire);
                length = int32_t(std::min<int64_t>(o.block, until - at));
                for (size_t c = 0; c < size_t(channels); ++c) {
                    for (int32_t i = 0; i < length; ++i) inPtr[c][i] = float(input[c][size_t(at + i)]);
                    outPtr[c] = output[c].data() + at;
                }
                // Only the plug-in's own call is timed, as a host's meter of plug-in load
                // does: the host's copies into and out of its buffers are not the plug-in's.
                const Clock::time_point callStart = Clock::now();
                renderProc(batch, batch + 1);
                renderSeconds += std::chrono::duration<double>(Clock::now() - callStart).count();
                at += length;
                done.store(at, std::memory_order_release);
            }
            const std::lock_guard<std::mutex> lock(gate);
            wake.notify_all();
        });
        size_t next = 0;
        while (done.load(std::memory_order_acquire) < frames) {
            if (next < points.size() && done.load(std::memory_order_acquire) >= points[next].frame) {
                const int64_t frame = points[next].frame;
                while (next < points.size() && points[next].frame == frame) {
                    applyText(instance, points[next].id, points[next].text, message);
                    ++next;
                }
                const std::lock_guard<std::mutex> lock(gate);
                limit.store(next < points.size() ? std::min(frames, points[next].frame) : frames,
                            std::memory_order_release);
                wake.notify_all();
            }
            library.pump();
            std::unique_lock<std::mutex> lock(gate);
            wake.wait_for(lock, kIdlePeriod, [&] {
                const int64_t at = done.load(std::memory_order_acquire);
                return at >= frames || (renderWaiting && at >= limit.load(std::memory_order_acquire));
            });
        }
        render.join();
        seconds = renderSeconds;
        library.pump();
        if (!instance.controller.latencies.empty()) latency = instance.controller.latencies.back();

        // Taken now, written once OUT is: a render that fails leaves no new state file.
        if (!o.stateOut.empty() && !copyState(instance.params, stateBytes))
            return failure("the state could not be saved");
    }
    if (library.liveObjects() != 0) result = failure("objects of the plug-in outlived their release");

    // A non-finite output sample is a fault of the plug-in: the WAVE writer would store it as 0 and
    // the levels would read "-inf" or "nan", so it is counted instead and the render fails.
    int64_t nonFinite = 0;
    for (int32_t c = 0; c < channels; ++c)
        for (int64_t i = 0; i < frames; ++i) {
            inLevels.add(input[size_t(c)][size_t(i)]);
            const float v = output[size_t(c)][size_t(i)];
            if (std::isfinite(v))
                outLevels.add(v);
            else
                ++nonFinite;
        }
    if (nonFinite > 0)
        return failure("the output has " + std::to_string(nonFinite) + " non-finite sample(s); " + o.out +
                       " was not written");

    // Back in the file's order, under its mask.
    {
        std::vector<std::vector<float>> layoutOrder = std::move(output);
        output.resize(layoutOrder.size());
        for (size_t p = 0; p < layoutOrder.size(); ++p)
            output[size_t(fileChannelOf[p])] = std::move(layoutOrder[p]);
    }
    CWaveFile target;
    target.sampleRate = rate;
    target.channelCount = channels;
    target.channelMask = channelMask;
    target.isFloat = true;
    target.bitsPhysical = target.bitsReal = 32;
    target.blockAlign = channels * 4;
    if (CError* error = target.create(CString(o.out.c_str())))
        return failure("cannot write " + o.out + ": " + errorText(error));
    constexpr int64_t kWriteFrames = 4096;
    std::vector<std::vector<double>> slices(static_cast<size_t>(channels),
                                            std::vector<double>(static_cast<size_t>(kWriteFrames)));
    std::vector<const double*> slicePtrs;
    for (const auto& slice : slices) slicePtrs.push_back(slice.data());
    for (int64_t at = 0; at < frames;) {
        const int32_t n = int32_t(std::min<int64_t>(kWriteFrames, frames - at));
        for (size_t c = 0; c < slices.size(); ++c)
            for (int32_t i = 0; i < n; ++i) slices[c][size_t(i)] = output[c][size_t(at + i)];
        if (CError* error = target.writeFrames(slicePtrs.data(), n)) {
            target.abandon();
            return failure("cannot write " + o.out + ": " + errorText(error));
        }
        at += n;
    }
    if (CError* error = target.finalize()) return failure("cannot write " + o.out + ": " + errorText(error));
    if (!o.stateOut.empty() && !writeStateFile(o.stateOut, stateBytes, message)) return failure(message);

    const double audioSeconds = double(frames) / rate;
    std::printf("rendered %.3f s of %d channel(s) at %.0f Hz in blocks of %d%s\n", audioSeconds, channels,
                rate, o.block, o.offline ? " (offline)" : "");
    std::printf("latency: %d samples\n", latency);
    std::printf("input:  %s\n", inLevels.text().c_str());
    std::printf("output: %s\n", outLevels.text().c_str());
    std::printf("real-time factor: %.1fx (%.6f s)\n", seconds > 0.0 ? audioSeconds / seconds : 0.0, seconds);
    std::printf("wrote %s\n", o.out.c_str());
    return result;
}
