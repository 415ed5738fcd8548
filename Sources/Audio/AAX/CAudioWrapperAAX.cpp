/*
 * Presents the plug-in to an AAX host and runs each instance the host makes of it. The static part
 * turns the attributes of the "project" object into an effect description: one component per stem
 * format, each with renderCallback as its process function. An instance is built by setUpInstance,
 * which opens the engine, makes the host parameters and applies the host's layout and rate before
 * processing starts. Parameter values then travel both ways, and m_echoes, guarded by m_echoMutex,
 * tells the host's answer to the plug-in's own change from a new value. Rendering finds its
 * instance through a pointer stored in the component's private data. The state travels as a single
 * chunk, whose size must be asked for before it is copied.
 */
#include "Audio/AAX/CAudioWrapperAAX.h"

#include "Audio/AAX/CAudioWrapperAAXDisplayDelegate.h"
#include "Audio/AAX/CAudioWrapperAAXEditor.h"
#include "Audio/AAXLibrary/AAX_CParameter.h"
#include "Audio/AAXLibrary/AAX_ITaperDelegate.h"
#include "Audio/AAXLibrary/AAX_VCollection.h"
#include "Audio/AAXLibrary/AAX_VController.h"
#include "Audio/AAXLibrary/AAX_VTransport.h"
#include "Audio/Env/CAudioEnv.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Wrapper/SampleRateRange.h"
#include "Core/App/CApplication.h"
#include "Core/Base/CError.h"
#include "Core/Base/KelLog.h"
#include "Core/Objects/CObject.h"
#include "Platform/PlatformSystem.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

namespace kel {

namespace {

// The parameter named "Bypass" is registered under this identifier instead of its own name.
constexpr const char* kAudioWrapperAAXMasterBypassId = "MasterBypassID";
// Step count given to every host parameter except the bypass, which has two.
constexpr int32_t kContinuousSteps = 55;

// The stem formats the description offers, in the order that gives the type identifiers.
constexpr uint32_t kStemFormats[] = {0x00000001, 0x00010002, 0x00020003, 0x00030004, 0x00040004,
                                     0x00050005, 0x00060006, 0x00070006, 0x00080007, 0x00090007,
                                     0x000A0008, 0x000B0007, 0x000C0008};
// Also what stemPosition answers for a format outside the table. New formats belong at the end: an
// entry's position enters the type identifiers, so inserting one earlier would change the
// identifiers of all that follow.
constexpr int32_t kStemFormatCount = int32_t(sizeof kStemFormats / sizeof kStemFormats[0]);

// One category name and its mask bit. The project names a single category, so at most one bit is
// set.
struct CategoryEntry {
    const char* name;
    uint32_t bit;
};
// Names are compared whole and with their case: "eq" or "EQ;Delay" matches nothing and leaves the
// mask at 0.
constexpr CategoryEntry kCategories[] = {
    {"EQ", 1},
    {"Dynamics", 2},
    {"PitchShift", 4},
    {"Reverb", 8},
    {"Delay", 16},
    {"Modulation", 32},
    {"Harmonic", 64},
    {"NoiseReduction", 128},
    {"Dither", 256},
    {"SoundField", 512},
    {"HWGenerators", 1024},
    {"SWGenerators", 2048},
    {"WrappedPlugin", 4096},
};

// The low 16 bits of a stem format are its channel count: 0x00060006 has 6 channels, 0x000B0007
// has 7.
int32_t stemChannels(uint32_t format) {
    return int32_t(format & 0xFFFFu);
}

// The position of a format in the table; a format not in it counts as one past the end.
int32_t stemPosition(uint32_t format) {
    for (int32_t i = 0; i < kStemFormatCount; ++i)
        if (kStemFormats[i] == format) return i;
    return kStemFormatCount;
}

// Host texts are 8-bit: a wider character keeps its low byte.
std::string narrow(const CString& text) {
    std::string out;
    out.reserve(size_t(text.length()));
    for (int32_t i = 0; i < text.length(); ++i) out.push_back(char(uint8_t(text.charAt(i) & 0xFF)));
    return out;
}

// Splits at semicolons and drops empty pieces, so "A;;B;" gives "A" and "B", and an empty text
// gives no names at all.
std::vector<std::string> splitNames(const std::string& names) {
    std::vector<std::string> pieces;
    size_t start = 0;
    // The bound includes names.size(): after a trailing semicolon start equals the size, where
    // substr still answers an empty piece, which is dropped.
    while (start <= names.size()) {
        const size_t end = names.find(';', start);
        const std::string piece =
            names.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!piece.empty()) pieces.push_back(piece);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return pieces;
}

// Packs the first four characters with the first one in the highest byte. A shorter text is filled
// with zero bytes, so "AB" gives 0x41420000; characters after the fourth are ignored.
uint32_t fourCharsOf(const std::string& text) {
    uint32_t code = 0;
    for (size_t i = 0; i < 4; ++i) code = (code << 8) | (i < text.size() ? uint8_t(text[i]) : 0u);
    return code;
}

std::string projectText(CObject* project, const char* name) {
    return narrow(project->getAttrString(name));
}

// The little-endian int32 fields of the chunk record.
int32_t audioWrapperAAXReadInt32(const void* record, size_t offset) {
    // Copied byte by byte because the record comes from the host as an untyped pointer and its
    // alignment is not known here.
    int32_t value = 0;
    std::memcpy(&value, static_cast<const uint8_t*>(record) + offset, sizeof value);
    return value;
}
void writeInt32(void* record, size_t offset, int32_t value) {
    std::memcpy(static_cast<uint8_t*>(record) + offset, &value, sizeof value);
}
// Byte offsets in the head of a chunk record. The name field takes bytes 24 to 55; the state's own
// bytes begin at kChunkHeadSize.
constexpr size_t kChunkSizeOffset = 0;
constexpr size_t kChunkVersionOffset = 4;
constexpr size_t kChunkIdOffset = 20;
constexpr size_t kChunkNameOffset = 24;
constexpr size_t kChunkNameSize = 32;

// Fills one component for an input and output format pair: first the fields the render context
// carries, then the properties that identify the pair, and last the process function registered
// with those properties.
AAX_Result describeComponent(AAX_IComponentDescriptor& component, CObject* project, uint32_t in,
                             uint32_t out) {
    component.BindAudioInputs(kAAX_FieldAudioIn);
    if (project->getAttrBool("use-sidechain")) component.BindSideChainInput(kAAX_FieldSideChain);
    component.BindAudioOutputs(kAAX_FieldAudioOut);
    component.BindBufferLength(kAAX_FieldBufferLength);
    component.BindAuxiliaryField(kAAX_FieldAuxiliary);
    // The 8 bytes hold a pointer to the instance: fillInstanceData writes it and renderCallback
    // reads it back.
    component.BindPrivateData(kAAX_FieldPrivateData, 8, 0);
    AAX_IPropertyMap* properties = component.CreatePropertyMap();
    // Without a map the component keeps its fields but has nothing to run.
    if (!properties) return kAAX_Success;
    // Output position plus one in the low byte, input position plus one in the next. Mono in and
    // stereo out adds 2 + 256 * 1 = 258 to the base, stereo in and out 2 + 256 * 2 = 514.
    // Positions plus one stay at 14 or less, so two pairs from the table cannot share an
    // identifier.
    const uint32_t typeId = CAudioWrapperAAX::kBaseTypeId + uint32_t(stemPosition(out) + 1) +
                            256u * uint32_t(stemPosition(in) + 1);
    properties->WriteProperty(11, int32_t(kAAX_ManufacturerCode));
    properties->WriteProperty(12, int32_t(fourCharsOf(projectText(project, "plugin-code"))));
    properties->WriteProperty(60, 1);
    properties->WriteProperty(51, int32_t(in));
    properties->WriteProperty(52, int32_t(out));
    properties->WriteProperty(58, 0x7FFFFFFF);
    properties->WriteProperty(13, int32_t(typeId));
    properties->WriteProperty(14, int32_t(typeId + 0x01000000u));
    return component.RegisterProcessProc(CAudioWrapperAAX::renderCallback, properties, nullptr, nullptr,
                                         nullptr);
}

// Describes the whole effect: the components, the names, the category, two property maps and the
// two create functions. A descriptor or map the host does not supply ends the description with
// kAAX_MissingObject, and getEffectDescriptions then does not register the effect.
AAX_Result describeEffect(AAX_IEffectDescriptor& effect, CObject* project) {
    AAX_IComponentDescriptor* component = effect.CreateComponentDescriptor();
    if (!component) return kAAX_MissingObject;
    const int32_t maxChannels = int32_t(project->getAttrInt("plugin-intchannel-count"));
    for (uint32_t format : kStemFormats) {
        // Formats wider than the project allows are left out: with a maximum of 2 only mono and
        // stereo remain.
        if (stemChannels(format) > maxChannels) continue;
        describeComponent(*component, project, format, format);
        effect.RegisterComponent(component);
        // One descriptor serves all formats, so it is emptied after each registration; otherwise
        // the next format would be added on top of the fields of the one before.
        component->Reset();
    }
    // Mono in and stereo out is the one pair with different sides. It is offered unless the
    // project asks for symmetric formats, whatever the channel maximum is.
    if (!project->getAttrBool("is-symmetric-io")) {
        describeComponent(*component, project, 0x00000001, 0x00010002);
        effect.RegisterComponent(component);
    }
    for (const std::string& name : splitNames(projectText(project, "plugin-names-aax")))
        effect.AddProductName(name.c_str());
    const std::string category = projectText(project, "plugin-category-aax");
    uint32_t mask = 0;
    for (const CategoryEntry& entry : kCategories) {
        if (category == entry.name) {
            mask = entry.bit;
            break;
        }
    }
    effect.SetCategoryMask(mask);
    AAX_IPropertyMap* first = effect.CreatePropertyMap();
    if (!first) return kAAX_MissingObject;
    first->WriteProperty(302, 1);
    effect.AttachProperties(first);
    AAX_IPropertyMap* second = effect.CreatePropertyMap();
    if (!second) return kAAX_MissingObject;
    second->WriteProperty(308, 1);
    effect.AttachProperties(second);
    // The host makes two objects per instance through these: the parameter and processing object
    // of this class, and the editor.
    effect.RegisterCreateProc(&CAudioWrapperAAX::create, kAAX_CreateProcParameters);
    effect.RegisterCreateProc(&CAudioWrapperAAXEditor::create, kAAX_CreateProcGUI);
    return kAAX_Success;
}

} // namespace

// ---------------------------------------------------------------------------------------------

class CAudioWrapperAAX::CExtParamText final : public CAudioHostParamText {
public:
    // Forwards the text requests of one host parameter to its exposed parameter. The display
    // delegates keep a plain pointer to this object, so it must outlive the host parameter that
    // uses them.
    explicit CExtParamText(CAudioExtParam* param) : m_param(param) {}
    CString getValueText(double normalised) override { return m_param->getValueText(normalised); }
    double parseValueText(const CString& text, bool* ok) override {
        return m_param->parseValueText(text, ok);
    }

private:
    // Not owned: the exposed parameter belongs to the wrapper's parameter list.
    CAudioExtParam* m_param;
};

// Create function given to the host in describeEffect. A failed allocation is answered with null
// instead of an exception.
IACFUnknown* CAudioWrapperAAX::create() {
    CAudioWrapperAAX* object = new (std::nothrow) CAudioWrapperAAX();
    if (!object) return nullptr;
    IACFUnknown* unknown = object->privateUnknown();
    return unknown;
}

CAudioWrapperAAX::CAudioWrapperAAX() = default;

CAudioWrapperAAX::~CAudioWrapperAAX() {
    // The host parameters' display delegates name the texts below: they go first.
    parameterSet().RemoveAll();
    // RemoveAll has destroyed the parameters, so these plain pointers would name freed objects.
    m_hostParams.clear();
}

// Called while the host registers the plug-in, before any instance exists: everything comes from
// the attributes of the shared "project" object, and without that object nothing is described.
AAX_Result CAudioWrapperAAX::getEffectDescriptions(AAX_ICollection& collection) {
    CObject* root = CObject::sharedRoot();
    CObject* project = root ? root->findObject(CString("project")) : nullptr;
    if (!project) return kAAX_MissingObject;
    AAX_IEffectDescriptor* effect = collection.CreateEffectDescriptor();
    if (!effect) return kAAX_MissingObject;
    AAX_Result result = describeEffect(*effect, project);
    // The effect is registered only when its description is complete. Vendor, product names and
    // version are written to the collection in either case, and the first failure is what the
    // caller gets.
    if (result == kAAX_Success)
        result = collection.RegisterEffect(projectText(project, "bundle-id").c_str(), effect);
    collection.SetVendorName(projectText(project, "app-vendor").c_str());
    const std::vector<std::string> names = splitNames(projectText(project, "plugin-names-aax"));
    for (const std::string& name : names) collection.AddProductName(name.c_str());
    if (names.empty()) collection.AddProductName("Noname");
    collection.SetVersionNumber(1);
    return result;
}

// --- Instance ------------------------------------------------------------------------------

std::vector<std::string> CAudioWrapperAAX::inputLabelsOf(uint32_t stemFormat) {
    // Each case lists exactly as many labels as the low 16 bits of its format say, since the same
    // format also gives the channel count passed to setChannelCounts. A new case must keep the two
    // equal.
    switch (stemFormat) {
    case 0x00000001:
        return {"M"};
    case 0x00010002:
        return {"L", "R"};
    case 0x00020003:
        return {"L", "C", "R"};
    case 0x00030004:
        return {"L", "C", "R", "S"};
    case 0x00040004:
        return {"L", "R", "Ls", "Rs"};
    case 0x00050005:
        return {"L", "C", "R", "Ls", "Rs"};
    case 0x00060006:
        return {"L", "C", "R", "Ls", "Rs", "LFE"};
    case 0x00070006:
        return {"L", "C", "R", "Ls", "Cs", "Rs"};
    case 0x00080007:
        return {"L", "C", "R", "Ls", "Cs", "Rs", "LFE"};
    case 0x00090007:
        return {"L", "Lc", "C", "Rc", "R", "Ls", "Rs"};
    case 0x000A0008:
        return {"L", "Lc", "C", "Rc", "R", "Ls", "Rs", "LFE"};
    case 0x000B0007:
        return {"L", "C", "R", "Lss", "Rss", "Lsr", "Rsr"};
    case 0x000C0008:
        return {"L", "C", "R", "Lss", "Rss", "Lsr", "Rsr", "LFE"};
    default:
        break;
    }
    // A format without names of its own gets numbered labels: one with 3 channels gives IN1, IN2
    // and IN3. A format of 0 gives none.
    std::vector<std::string> labels;
    for (int32_t i = 1; i <= stemChannels(stemFormat); ++i) labels.push_back("IN" + std::to_string(i));
    return labels;
}

// Brings the instance to the point where it can render. The order matters: check the rate, open or
// stop the engine, make the parameters, take over layout and rate, start, report the latency. It
// may be called again on the same object, which then stops and restarts without a second init.
AAX_Result CAudioWrapperAAX::setUpInstance() {
    AAX_VController* host = controller();
    // The rate first: one the instance does not serve is refused before anything is built or
    // stopped for it, and the host is told so (its log has the reason). A host that cannot say
    // its rate leaves the instance at the rate it has.
    float rate = 0.0f;
    const bool hasRate = host && host->QuerySampleRate(&rate) == kAAX_Success;
    if (hasRate && !isServedSampleRate(double(rate))) {
        CError* error = setSampleRate(double(rate));
        reportApplicationError(error);
        return kAAX_Unavailable;
    }
    // The library's code and tables are mapped in once, here on the host's thread: otherwise the
    // audio thread waits for a page of code at the first block that runs a kernel no block ran
    // before (a program change to another filter type), which alone can take a small block.
    static std::once_flag codeMapped;
    // Runs once per process, however many instances are set up.
    std::call_once(codeMapped, [] { platform::prefaultCodeOf(kStemFormats); });
    // After a failed init the flag stays false, so a later set-up tries init again.
    if (!m_initialised) {
        CError* error = init();
        if (error) {
            reportApplicationError(error);
            return kAAX_MissingObject;
        }
        // The start below, at the host's layout and rate, rehearses: a rehearsal at the default
        // layout first would double the instance's making for nothing.
        open(false);
        m_initialised = true;
    } else {
        // Layout and rate are changed below only while processing is stopped; startProcessing ends
        // the pause.
        stopProcessing();
    }
    // A second set-up of the same object keeps the parameters it made.
    if (m_hostParams.empty()) createHostParams();

    // The formats are written straight into the members; without a host they keep the values they
    // had.
    if (host) {
        host->QueryInputFormat(&m_inputStemFormat);
        host->QueryOutputFormat(&m_outputStemFormat);
    }
    // applyHostLayout configures no side chain. Clearing the flag with it lets the first render
    // call that carries a side-chain index see a change and configure one.
    m_sideChainConnected = false;
    applyHostLayout();
    if (hasRate) {
        CError* error = setSampleRate(double(rate));
        reportApplicationError(error);
    }
    startProcessing();
    // Asked only after the start, because the layout and rate just applied can change the latency.
    // Without an audio environment 0 is reported.
    if (host) host->ReportLatency(audioEnv() ? audioEnv()->latency : 0);
    acknowledgeLatency();
    return kAAX_Success;
}

// Makes one host parameter per exposed parameter, in list order. m_echoes, m_texts and
// m_hostParams get one entry each time, so one host index serves for all of them; nothing may be
// skipped in the loop without breaking that.
void CAudioWrapperAAX::createHostParams() {
    CAudioExtParamList* list = extParamList();
    if (!list) return;
    const CArray<CAudioExtParam*>& params = list->params();
    {
        std::lock_guard<std::mutex> guard(m_echoMutex);
        m_echoes.assign(size_t(params.count()), CPendingEchoes());
    }
    for (int32_t i = 0; i < params.count(); ++i) {
        CAudioExtParam* ext = params[i];
        // The text comes before the delegate that points to it. Held by unique_ptr, it stays at
        // its address when the vector grows, so delegates made in earlier rounds remain valid.
        m_texts.push_back(std::make_unique<CExtParamText>(ext));
        const CAudioWrapperAAXDisplayDelegate display(m_texts.back().get());
        const std::string name = narrow(ext->extName());
        // The value the exposed parameter has at this moment becomes the host parameter's default.
        const float defaultValue = float(ext->normValue());
        AAX_CParameter<float>* hostParam = nullptr;
        std::string identifier;
        // The bypass is a two-step switch with a binary taper; every other parameter is linear
        // over 0 to 1.
        if (name == "Bypass") {
            identifier = kAudioWrapperAAXMasterBypassId;
            hostParam =
                new AAX_CParameter<float>(identifier.c_str(), AAX_CString("Master Bypass"), defaultValue,
                                          AAX_CBinaryTaperDelegate<float>(), display, true);
            hostParam->changeStepCount(2);
            hostParam->changeKind(AAX_CParameter<float>::kDiscrete);
        } else {
            identifier = name;
            hostParam = new AAX_CParameter<float>(identifier.c_str(), AAX_CString(name), defaultValue,
                                                  AAX_CLinearTaperDelegate<float>(0.0f, 1.0f), display, true);
            hostParam->changeStepCount(kContinuousSteps);
        }
        // Lets acceptHostParamValue find the exposed parameter from the identifier the host sends.
        m_identifierMap[identifier] = ext;
        // A parameter that was added belongs to the set, which destroys it; the list only refers
        // to it.
        if (parameterSet().Add(hostParam)) {
            m_hostParams.push_back(hostParam);
        } else {
            // A duplicate identifier: the set refuses it, and the list must keep its indices in
            // step with the exposed parameters, so the slot stays empty.
            delete hostParam;
            // Code that uses the list by index must therefore expect null, as notifyHostParam,
            // hostTouch and hostRelease do.
            m_hostParams.push_back(nullptr);
        }
    }
}

// Gives the engine the channel labels, sample formats and counts of the host's stem formats, with
// no side chain. Called from setUpInstance while processing is not running; render does the same
// work with the side chain included when its connection changes.
void CAudioWrapperAAX::applyHostLayout() {
    CStringArray labels;
    for (const std::string& label : inputLabelsOf(m_inputStemFormat)) labels.addCStr(label.c_str());
    setChannelLabels(labels, CStringArray(), true);
    {
        std::lock_guard<std::recursive_mutex> guard(mutex());
        updateChannelConfig(true, nullptr, nullptr);
    }
    setSampleFormats(false, false, false, false, false, false);
    setChannelCounts(stemChannels(m_inputStemFormat), stemChannels(m_outputStemFormat), 0);
    refreshInputFormat();
}

// Undoes what createHostParams made but leaves the engine initialised. A later setUpInstance finds
// m_hostParams empty and makes the parameters again without a new init.
AAX_Result CAudioWrapperAAX::detachController() {
    // Processing ends before the parameters and their tables are taken apart.
    if (m_initialised) stopProcessing();
    // The set destroys the parameters; the list must not name them afterwards.
    m_hostParams.clear();
    m_identifierMap.clear();
    {
        std::lock_guard<std::mutex> guard(m_echoMutex);
        m_echoes.clear();
    }
    const AAX_Result result = AAX_CEffectParameters::detachController();
    // Only now, after the base class has let go of the parameters: their display delegates point
    // to these texts.
    m_texts.clear();
    return result;
}

// Handles the notifications that concern the engine and hands the others to the base class. Only a
// program selection can fail here; a track name without data changes nothing and still answers
// success.
AAX_Result CAudioWrapperAAX::onHostNotification(uint32_t type, const void* data, uint32_t size) {
    if (type == kAAX_NotifyEnterOffline) {
        setOffline(true);
    } else if (type == kAAX_NotifyLeaveOffline) {
        setOffline(false);
    } else if (type == kAAX_NotifyTrackName) {
        if (data) setTrackName(CString(static_cast<const AAX_IString*>(data)->Get()));
    } else if (type == kAAX_NotifySelectProgram) {
        return selectFactoryProgram(data, size);
    } else {
        return AAX_CEffectParameters::onHostNotification(type, data, size);
    }
    return kAAX_Success;
}

// The data starts with an int32 index, copied out because its alignment is not known; further
// bytes are ignored. With a bank of 8 presets, 0 to 7 are accepted, while -1 and 8 answer
// kAAX_NoSuchParameter.
AAX_Result CAudioWrapperAAX::selectFactoryProgram(const void* data, uint32_t size) {
    if (!data || size < sizeof(int32_t)) return kAAX_ConversionFailed;
    int32_t index = 0;
    std::memcpy(&index, data, sizeof index);
    CAudioParamRegistry* registry = paramRegistry();
    if (!m_initialised || !registry) return kAAX_MissingObject;
    // The registry ignores an index outside its bank without a word; the host is told instead.
    const CAudioPresetBank* bank = registry->factoryBank();
    if (!bank || index < 0 || index >= bank->presetCount()) return kAAX_NoSuchParameter;
    registry->activateFactoryPreset(index);
    return kAAX_Success;
}

// Takes a value from the host. A new value goes to the exposed parameter first, and the position
// it settles on replaces the host's; an echo of the plug-in's own change skips that step.
AAX_Result CAudioWrapperAAX::acceptHostParamValue(const char* identifier, double normalized, int32_t source) {
    if (identifier) {
        // An identifier that is not in the map, like a null one, goes to the base class with its
        // value unchanged.
        const auto found = m_identifierMap.find(identifier);
        // Writing the echo back would put the float host value in place of the exact one: a
        // restored state would no longer save as the same bytes.
        if (found != m_identifierMap.end() && !takeEcho(found->second->hostIndex(), normalized)) {
            found->second->setNormalizedValue(normalized);
            // An enumeration keeps the position of the value stored, not one between two values:
            // the host parameter takes that position too.
            if (!std::isnan(normalized)) normalized = found->second->normValue();
        }
    }
    // Reached for echoes too: the exposed parameter already has the value, but the host parameter
    // still has to take it.
    return AAX_CEffectParameters::acceptHostParamValue(identifier, normalized, source);
}

bool CAudioWrapperAAX::takeEcho(int32_t index, double normalized) {
    std::lock_guard<std::mutex> guard(m_echoMutex);
    if (index < 0 || index >= int32_t(m_echoes.size())) return false;
    CPendingEchoes& pending = m_echoes[size_t(index)];
    for (int32_t i = 0; i < pending.count; ++i) {
        // The exact comparison works because notifyHostParam noted the value as the host parameter
        // snaps it, not as the plug-in gave it.
        if (pending.values[i] != normalized) continue;
        const int32_t left = pending.count - i - 1;
        // Copying forwards within the same array is sound here: the source index i + 1 + k is
        // always above the target k.
        for (int32_t k = 0; k < left; ++k) pending.values[k] = pending.values[i + 1 + k];
        pending.count = left;
        return true;
    }
    return false;
}

// Fills a component's field when the host sets it up. The private field receives this object's
// address, which renderCallback later reads; other fields are zeroed.
AAX_Result CAudioWrapperAAX::fillInstanceData(int32_t fieldIndex, void* data, uint32_t size) {
    if (!data) return kAAX_Success;
    if (fieldIndex == kAAX_FieldPrivateData && size >= sizeof(void*)) {
        CAudioWrapperAAX* self = this;
        std::memcpy(data, &self, sizeof self);
        return kAAX_Success;
    }
    std::memset(data, 0, size);
    return kAAX_Success;
}

int32_t CAudioWrapperAAX::PrivateQueryInterface(const AcfUID& iid, void** out) {
    if (iid == kIID_HalmiraInstance) {
        // Converted to CAudioWrapper before it becomes a void pointer, because that base can lie
        // at another address than the whole object. Whoever asks for this interface must cast the
        // result back to CAudioWrapper and nothing else.
        CAudioWrapper* wrapper = this;
        *out = wrapper;
        // The caller receives a reference of its own and has to release it.
        AddRef();
        return kACF_Success;
    }
    return AAX_CEffectParameters::PrivateQueryInterface(iid, out);
}

// --- The wrapper's requests --------------------------------------------------------------

void CAudioWrapperAAX::notifyHostParam(int32_t hostIndex, double normalizedValue) {
    // Changes that arrive before the instance is ready are dropped, as are indices without a host
    // parameter.
    if (!isReady() || hostIndex < 0 || hostIndex >= int32_t(m_hostParams.size())) return;
    AAX_CParameter<float>* p = m_hostParams[size_t(hostIndex)];
    if (!p) return;
    if (isRestoringState()) {
        // The host restored this value itself: its parameter takes it without a request, so no
        // gesture, no automation written and no echo to wait for.
        p->adoptNormalised(p->snappedNormalised(normalizedValue));
        return;
    }
    // Without automation no answer from the host is expected, so nothing is noted that would later
    // be taken for one.
    if (p->automation()) {
        // The host will answer with this value; the lock is not held while it does.
        std::lock_guard<std::mutex> guard(m_echoMutex);
        if (size_t(hostIndex) < m_echoes.size()) {
            CPendingEchoes& pending = m_echoes[size_t(hostIndex)];
            // When the list is full the oldest entry makes room, so the most recent changes are
            // the ones still recognised.
            if (pending.count == CPendingEchoes::kCapacity) {
                for (int32_t k = 1; k < pending.count; ++k) pending.values[k - 1] = pending.values[k];
                --pending.count;
            }
            pending.values[pending.count++] = p->snappedNormalised(normalizedValue);
        }
    }
    // Comes after the value is noted, since the answer may arrive during this very call. It then
    // goes through takeEcho, which locks m_echoMutex; that mutex is not recursive, so holding it
    // here would block the thread on itself.
    p->changeNormalised(normalizedValue);
}

// Passes the start of a user's gesture to the host parameter; hostRelease passes its end. Indices
// out of range and empty slots are ignored.
void CAudioWrapperAAX::hostTouch(int32_t hostIndex) {
    if (hostIndex < 0 || hostIndex >= int32_t(m_hostParams.size())) return;
    if (AAX_CParameter<float>* p = m_hostParams[size_t(hostIndex)]) p->touch();
}

void CAudioWrapperAAX::hostRelease(int32_t hostIndex) {
    if (hostIndex < 0 || hostIndex >= int32_t(m_hostParams.size())) return;
    if (AAX_CParameter<float>* p = m_hostParams[size_t(hostIndex)]) p->release();
}

void CAudioWrapperAAX::onProgramChange(const CUpdateRecord*) {}

// True means that the request was sent, not that the host granted it. The data is two int32
// values, width before height.
bool CAudioWrapperAAX::resizeWindow(int32_t width, int32_t height) {
    AAX_VController* host = controller();
    if (!host) return false;
    const int32_t size[2] = {width, height};
    host->ForwardNotification(kAAX_NotifyResizeView, size, sizeof size);
    return true;
}

// --- Render ------------------------------------------------------------------------------

void CAudioWrapperAAX::renderCallback(AAX_AlgorithmContext* const* first, const void* end) {
    // The host passes a range of contexts, with end one past the last; each may belong to a
    // different instance.
    for (AAX_AlgorithmContext* const* context = first; context != end; ++context) {
        const AAX_AlgorithmContext* c = *context;
        // A context without private data or a buffer length cannot be rendered; the others in the
        // range still are.
        if (!c || !c->privateData || !c->bufferLength) continue;
        CAudioWrapperAAX* instance = nullptr;
        std::memcpy(&instance, c->privateData, sizeof instance);
        if (!instance) continue;
        // The side-chain field is read only for an instance that uses one, since describeComponent
        // binds it only when the project asks for it.
        instance->render(c->inputs, c->outputs, *c->bufferLength,
                         instance->usesSideChain() ? c->sideChainIndex : nullptr);
    }
}

void CAudioWrapperAAX::render(const float* const* inputs, float* const* outputs, int32_t frames,
                              const int32_t* sideChainIndex) {
    // Renders one block: tempo first, then the side chain, then the audio, then any latency
    // change. If the transport is absent or does not answer, the previous tempo stays in force.
    if (usesHostTempo()) {
        if (AAX_VTransport* t = transport()) {
            double bpm = 0.0;
            if (t->QueryTempo(&bpm) == kAAX_Success) setHostTempo(bpm);
        }
    }
    if (usesSideChain()) {
        const bool connected = sideChainIndex != nullptr;
        if (connected) {
            // The host gives one side-chain channel as an index into the inputs; the engine gets
            // it as two. With an index of 2, both pointers name inputs[2].
            m_sideChainPointers[0] = inputs[*sideChainIndex];
            m_sideChainPointers[1] = inputs[*sideChainIndex];
            setSideChainInputs(m_sideChainPointers);
        } else {
            // Pointers of an earlier call must not be read once the host has disconnected.
            setSideChainInputs(nullptr);
        }
        if (connected != m_sideChainConnected) {
            m_sideChainConnected = connected;
            // Only a change of connection gets here: the reconfiguration waits and allocates.
            std::lock_guard<std::recursive_mutex> guard(mutex());
            CStringArray labels;
            for (const std::string& label : inputLabelsOf(m_inputStemFormat)) labels.addCStr(label.c_str());
            CStringArray sideLabels;
            if (connected) {
                sideLabels.addCStr("C");
                sideLabels.addCStr("C");
            }
            setChannelLabels(labels, sideLabels, true);
            setSampleFormats(false, false, false, false, false, false);
            // The side chain counts as two further inputs: a stereo track with one connected has 2
            // + 2 = 4 inputs, 2 outputs and 2 side-chain channels. Disconnected, it is back to 2,
            // 2 and 0.
            setChannelCounts(stemChannels(m_inputStemFormat) + (connected ? 2 : 0),
                             stemChannels(m_outputStemFormat), connected ? 2 : 0);
            refreshInputFormat();
            updateChannelConfig(true, nullptr, nullptr);
        }
    }
    // Comes after the side-chain step, so the block already runs with the layout that matches its
    // pointers.
    process(reinterpret_cast<const void* const*>(inputs), reinterpret_cast<void* const*>(outputs), frames);
    if (isLatencyChanged()) {
        if (AAX_VController* host = controller()) host->ReportLatency(audioEnv() ? audioEnv()->latency : 0);
        // The acknowledgement writes a parameter: inside a render scope that write is noted for
        // the main thread instead of waiting on the parameter's lock here.
        CAudioRenderScope scope;
        acknowledgeLatency();
    }
}

// --- State chunk ---------------------------------------------------------------------------

AAX_Result CAudioWrapperAAX::stateChunkCount(int32_t* count) const {
    // The whole state is one chunk, so index 0 is the only one stateChunkId accepts.
    if (count) *count = 1;
    return kAAX_Success;
}

AAX_Result CAudioWrapperAAX::stateChunkId(int32_t index, uint32_t* chunkId) const {
    if (index != 0) {
        if (chunkId) *chunkId = 0;
        return kAAX_BadChunkIndex;
    }
    if (chunkId) *chunkId = kChunkId;
    return kAAX_Success;
}

// Saves the state into m_chunkCache and answers its length without the record's head.
// copyStateChunk copies this same cache, so the host must ask for the size first; what changes
// between the two calls is not in the copy. After a failed save the cache is empty and the size 0.
AAX_Result CAudioWrapperAAX::stateChunkSize(uint32_t, uint32_t* size) {
    CError* error = saveState(m_chunkCache, true, false);
    if (error) {
        CError::destroy(error);
        m_chunkCache.resize(0);
        if (size) *size = 0;
        return kAAX_Unavailable;
    }
    if (size) *size = uint32_t(m_chunkCache.size());
    return kAAX_Success;
}

AAX_Result CAudioWrapperAAX::copyStateChunk(uint32_t chunkId, void* chunk) {
    if (chunkId != kChunkId) return kAAX_BadChunkId;
    if (!chunk) return kAAX_MissingObject;
    // The host says how much room it made in the size field; a record too small for the state
    // would be written past its end.
    const int32_t room = audioWrapperAAXReadInt32(chunk, kChunkSizeOffset);
    if (room < m_chunkCache.size()) return kAAX_Unavailable;
    uint8_t* record = static_cast<uint8_t*>(chunk);
    if (m_chunkCache.size() > 0)
        std::memcpy(record + kChunkHeadSize, m_chunkCache.data(), size_t(m_chunkCache.size()));
    // The field that held the room now gets the real length, so it must be written after the room
    // was read. With room for 4096 bytes and a state of 1500, the record ends up saying 1500.
    writeInt32(chunk, kChunkSizeOffset, m_chunkCache.size());
    writeInt32(chunk, kChunkVersionOffset, kChunkVersion);
    std::memset(record + kChunkNameOffset, 0, kChunkNameSize);
    return kAAX_Success;
}

AAX_Result CAudioWrapperAAX::applyStateChunk(uint32_t chunkId, const void* chunk) {
    if (chunkId != kChunkId) return kAAX_BadChunkId;
    if (!chunk) return kAAX_MissingObject;
    const int32_t size = audioWrapperAAXReadInt32(chunk, kChunkSizeOffset);
    // Checked before the size is passed on as the length of the data.
    if (size < 0) {
        logLine("AAX: a state chunk with a negative data size was refused");
        return kAAX_Unavailable;
    }
    const uint8_t* data = static_cast<const uint8_t*>(chunk) + kChunkHeadSize;
    CError* error = loadState(data, size, true, false);
    if (error) {
        // The host must know its restore failed; the instance keeps the state it had.
        CError::log(error);
        CError::destroy(error);
        return kAAX_Unavailable;
    }
    return kAAX_Success;
}

// Saves the present state and compares it byte for byte with the record. The identifier is read
// from the record's head, as the call does not pass one.
AAX_Result CAudioWrapperAAX::compareStateChunk(const void* chunk, bool* equal) {
    if (!chunk) return kAAX_MissingObject;
    if (uint32_t(audioWrapperAAXReadInt32(chunk, kChunkIdOffset)) != kChunkId) return kAAX_BadChunkId;
    // A buffer of its own: using m_chunkCache would replace the state the host may be about to
    // copy after asking for its size.
    CByteBuffer current;
    CError* error = saveState(current, true, false);
    if (error) {
        CError::destroy(error);
        if (equal) *equal = false;
        return kAAX_Unavailable;
    }
    const int32_t size = audioWrapperAAXReadInt32(chunk, kChunkSizeOffset);
    // The lengths are compared first, so memcmp runs only over bytes that both sides have. Two
    // empty states are equal without a look at the data.
    const bool same = size == current.size() &&
                      (size == 0 || std::memcmp(static_cast<const uint8_t*>(chunk) + kChunkHeadSize,
                                                current.data(), size_t(size)) == 0);
    if (equal) *equal = same;
    return kAAX_Success;
}

AAX_Result CAudioWrapperAAX::stateChangeCount(int32_t* count) const {
    if (count) *count = 0;
    return kAAX_Success;
}

} // namespace kel
