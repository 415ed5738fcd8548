/*
 * Answers the host's parameter calls by looking the identifier up in the parameter set and
 * forwarding to the parameter found there. attachController makes the host wrappers, hands them to
 * the set and the packet sender, and only then runs setUpInstance; detachController undoes this in
 * the opposite direction. Edits take two paths: the request calls pass a wanted value to the
 * parameter's changeNormalised, while the accept calls store a value, mark its packet dirty for
 * sendDirtyPackets and raise the change count. State chunks are refused here and left to derived
 * classes.
 */
#include "Audio/AAXLibrary/AAX_CEffectParameters.h"

#include "Audio/AAXLibrary/AAX_VAutomationDelegate.h"
#include "Audio/AAXLibrary/AAX_VController.h"
#include "Audio/AAXLibrary/AAX_VTransport.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace kel {

namespace {
// A derived class must add its bypass parameter under exactly this identifier, since
// findMasterBypassId looks for nothing else.
constexpr const char* kAAX_CEffectParametersMasterBypassId = "MasterBypassID";
constexpr const char* kPreviewId = "PreviewID";
// The host gives names of at most this many characters a line.
constexpr size_t kMaxShortName = 255;
} // namespace

AAX_CEffectParameters::AAX_CEffectParameters() = default;
// Defined here because the header only forward-declares the wrapper classes, and unique_ptr needs
// the complete types to delete them.
AAX_CEffectParameters::~AAX_CEffectParameters() = default;

AAX_Result AAX_CEffectParameters::attachController(IACFUnknown* controller) {
    m_controller = std::make_unique<AAX_VController>(controller);
    m_automation = std::make_unique<AAX_VAutomationDelegate>(controller);
    m_transport = std::make_unique<AAX_VTransport>(controller);
    // The set and the packet sender hold plain pointers to wrappers owned by this object. They are
    // attached before setUpInstance, so that the parameters and packets it adds find them in
    // place.
    m_parameters.Attach(m_automation.get());
    m_packetSender.Attach(m_controller.get(), this);
    const AAX_Result result = setUpInstance();
    // A failed set-up returns its own result and skips the counting; the wrappers stay until
    // detachController.
    if (result == kAAX_Success) {
        AAX_CString bypass;
        findMasterBypassId(&bypass);
        m_filteredIds.insert(bypass.Storage());
        int32_t n = 0;
        countHostParams(&n);
        if (n > 0) m_chunkedParamCount = n - int32_t(m_filteredIds.size());
    }
    return result;
}

AAX_Result AAX_CEffectParameters::detachController() {
    // The parameters go first, while the automation delegate they may refer to still exists.
    m_parameters.RemoveAll();
    // Parameters added after this must not reach a delegate that is gone.
    m_parameters.Attach(nullptr);
    // The sender lets go of the controller before the reset below destroys it.
    m_packetSender.Attach(nullptr, this);
    m_controller.reset();
    m_automation.reset();
    m_transport.reset();
    return kAAX_Success;
}

AAX_Result AAX_CEffectParameters::onHostNotification(uint32_t type, const void* data, uint32_t size) {
    // The size test guards the four-byte read below; a shorter or null payload is ignored and
    // still answered with success.
    if (type == kAAX_NotifyPreview && data && size >= sizeof(int32_t)) {
        if (AAX_IParameter* preview = m_parameters.FindByIdentifier(kPreviewId)) {
            int32_t on = 0;
            // Copied rather than read through a cast pointer, because the host's data carries no
            // promise of int32_t alignment. Any non-zero value counts as on, so 2 writes true just
            // as 1 does.
            std::memcpy(&on, data, sizeof on);
            preview->writeBool(on != 0);
        }
    }
    return kAAX_Success;
}

AAX_Result AAX_CEffectParameters::countHostParams(int32_t* count) const {
    if (!count) return kAAX_MissingObject;
    *count = m_parameters.Count();
    return kAAX_Success;
}

// A set without a bypass parameter is a normal case and gives success; only a null output is an
// error.
AAX_Result AAX_CEffectParameters::findMasterBypassId(AAX_IString* identifier) const {
    if (!identifier) return kAAX_ConversionFailed;
    *identifier = m_parameters.FindByIdentifier(kAAX_CEffectParametersMasterBypassId)
                      ? kAAX_CEffectParametersMasterBypassId
                      : "";
    return kAAX_Success;
}

AAX_Result AAX_CEffectParameters::isHostParamAutomatable(const char* identifier, bool* automatable) const {
    // Written before the lookup, so that an unknown identifier leaves a definite false beside the
    // error code.
    if (automatable) *automatable = false;
    const AAX_IParameter* p = m_parameters.FindByIdentifier(identifier);
    if (!p) return kAAX_NoSuchParameter;
    if (automatable) *automatable = p->isAutomatable();
    return kAAX_Success;
}

AAX_Result AAX_CEffectParameters::hostParamStepCount(const char* identifier, int32_t* steps) const {
    const AAX_IParameter* p = m_parameters.FindByIdentifier(identifier);
    if (!p) return kAAX_NoSuchParameter;
    // The sign is tested after narrowing to 32 bits, so a count that comes out negative is refused
    // and steps stays untouched.
    const int32_t n = int32_t(p->stepCount());
    if (n < 0) return kAAX_NegativeStepCount;
    if (steps) *steps = n;
    return kAAX_Success;
}

// Unlike most queries here, an unknown identifier is not reported as an error.
AAX_Result AAX_CEffectParameters::hostParamName(const char* identifier, AAX_IString* name) const {
    const AAX_IParameter* p = m_parameters.FindByIdentifier(identifier);
    if (name) *name = p ? p->name().Get() : "";
    return kAAX_Success;
}

AAX_Result AAX_CEffectParameters::hostParamNameToFit(const char* identifier, AAX_IString* name,
                                                     int32_t length) const {
    if (!name) return kAAX_ConversionFailed;
    const AAX_IParameter* p = m_parameters.FindByIdentifier(identifier);
    if (!p) {
        *name = "";
        return kAAX_Success;
    }
    // The parameter gets the length too, but its answer may still hold several lines or be too
    // long, so the choice is made again below.
    std::string full = p->shortName(length).Storage();
    // The cut applies to the whole text before it is split, so lines beyond the limit are
    // shortened or lost.
    if (full.size() > kMaxShortName) full.resize(kMaxShortName);
    if (full.empty()) return kAAX_Success;
    // The lines of a multi-line name are alternatives: the longest one that fits wins.
    const std::string* chosen = nullptr;
    // All lines are collected before one is chosen: chosen points into this vector, and a later
    // push_back could move the strings.
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t end = full.find('\n', start);
        lines.push_back(full.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // With "Frequency\nFreq\nFrq" and length 5, the first line (9) is too long, "Freq" (4) is
    // taken and "Frq" (3) does not replace it. With length 2 nothing fits and the fallback gives
    // "Fr".
    for (const std::string& line : lines) {
        // Both sides are widened to signed 64 bits, so a negative length stays negative and no
        // line fits; compared as size_t it would become huge and every line would fit.
        if (line.empty() || int64_t(line.size()) > int64_t(length)) continue;
        // The strict comparison keeps the earlier of two equally long lines.
        if (!chosen || line.size() > chosen->size()) chosen = &line;
    }
    if (chosen) {
        *name = chosen->c_str();
    } else {
        *name = length > 0 ? full.substr(0, size_t(length)).c_str() : "";
    }
    return kAAX_Success;
}

AAX_Result AAX_CEffectParameters::hostParamDefault(const char* identifier, double* normalized) const {
    const AAX_IParameter* p = m_parameters.FindByIdentifier(identifier);
    if (!p) return kAAX_NoSuchParameter;
    if (normalized) *normalized = p->normalisedDefault();
    return kAAX_Success;
}

AAX_Result AAX_CEffectParameters::setHostParamDefault(const char* identifier, double normalized) {
    AAX_IParameter* p = m_parameters.FindByIdentifier(identifier);
    if (!p) return kAAX_NoSuchParameter;
    p->changeNormalisedDefault(normalized);
    return kAAX_Success;
}

AAX_Result AAX_CEffectParameters::hostParamKind(const char* identifier, int32_t* kind) const {
    const AAX_IParameter* p = m_parameters.FindByIdentifier(identifier);
    if (!p) return kAAX_NoSuchParameter;
    if (kind) *kind = p->kind();
    return kAAX_Success;
}

AAX_Result AAX_CEffectParameters::hostParamLayout(const char* identifier, int32_t* layout) const {
    const AAX_IParameter* p = m_parameters.FindByIdentifier(identifier);
    if (!p) return kAAX_NoSuchParameter;
    if (layout) *layout = p->layout();
    return kAAX_Success;
}

// The pointer handed out is valid only while the parameter stays in the set; detachController
// removes them all. For an unknown identifier the output is set to null.
AAX_Result AAX_CEffectParameters::findHostParam(const char* identifier, AAX_IParameter** parameter) {
    AAX_IParameter* p = m_parameters.FindByIdentifier(identifier);
    if (parameter) *parameter = p;
    return p ? kAAX_Success : kAAX_NoSuchParameter;
}

// The index is written even on failure, where it is negative.
AAX_Result AAX_CEffectParameters::hostParamPosition(const char* identifier, int32_t* index) const {
    const int32_t i = m_parameters.IndexOf(identifier);
    if (index) *index = i;
    return i < 0 ? kAAX_NoSuchParameter : kAAX_Success;
}

// Inverse of hostParamPosition. Callers walk the indices from 0 up to the number countHostParams
// gives.
AAX_Result AAX_CEffectParameters::hostParamIdAt(int32_t index, AAX_IString* identifier) const {
    const AAX_IParameter* p = m_parameters.At(index);
    if (identifier) *identifier = p ? p->identifier() : "";
    return p ? kAAX_Success : kAAX_NoSuchParameter;
}

AAX_Result AAX_CEffectParameters::hostParamValueInfo(const char*, int32_t, int32_t* value) const {
    if (value) *value = 0;
    return kAAX_Unavailable;
}

AAX_Result AAX_CEffectParameters::hostParamValueFromText(const char* identifier, double* normalized,
                                                         const AAX_IString& text) const {
    const AAX_IParameter* p = m_parameters.FindByIdentifier(identifier);
    if (!p) return kAAX_NoSuchParameter;
    // Parsed into a local, so the caller's value changes only when the text was understood.
    double value = 0.0;
    if (!p->normalisedOfText(AAX_CString(text), &value)) return kAAX_ConversionFailed;
    if (normalized) *normalized = value;
    return kAAX_Success;
}

AAX_Result AAX_CEffectParameters::hostParamTextFromValue(const char* identifier, double normalized,
                                                         AAX_IString* text, int32_t length) const {
    const AAX_IParameter* p = m_parameters.FindByIdentifier(identifier);
    if (!p) return kAAX_NoSuchParameter;
    AAX_CString result;
    // A null text is reported as a failed conversion here, whereas hostParamCurrentText accepts
    // it.
    if (!text || !p->textOfNormalisedToFit(normalized, length, &result)) return kAAX_ConversionFailed;
    *text = result.Get();
    return kAAX_Success;
}

AAX_Result AAX_CEffectParameters::hostParamCurrentText(const char* identifier, AAX_IString* text,
                                                       int32_t length) const {
    const AAX_IParameter* p = m_parameters.FindByIdentifier(identifier);
    if (!p) return kAAX_NoSuchParameter;
    AAX_CString result;
    p->valueTextToFit(length, &result);
    if (text) *text = result.Get();
    return kAAX_Success;
}

AAX_Result AAX_CEffectParameters::hostParamCurrentValue(const char* identifier, double* normalized) const {
    const AAX_IParameter* p = m_parameters.FindByIdentifier(identifier);
    if (!p) return kAAX_NoSuchParameter;
    if (normalized) *normalized = p->normalisedValue();
    return kAAX_Success;
}

// Goes through changeNormalised and, in this method, neither marks a packet dirty nor counts a
// change; acceptHostParamValue does both.
AAX_Result AAX_CEffectParameters::requestHostParamValue(const char* identifier, double normalized) {
    AAX_IParameter* p = m_parameters.FindByIdentifier(identifier);
    if (!p) return kAAX_NoSuchParameter;
    p->changeNormalised(normalized);
    return kAAX_Success;
}

AAX_Result AAX_CEffectParameters::requestHostParamDelta(const char* identifier, double delta) {
    double value = 0.0;
    const AAX_Result result = hostParamCurrentValue(identifier, &value);
    if (result != kAAX_Success) return result;
    // Clamped because the sum can leave the normalised range: 0.9 plus 0.25 gives 1.15 and is
    // requested as 1.0, and 0.1 minus 0.25 as 0.0.
    return requestHostParamValue(identifier, std::clamp(value + delta, 0.0, 1.0));
}

AAX_Result AAX_CEffectParameters::beginHostParamEdit(const char* identifier) {
    AAX_IParameter* p = m_parameters.FindByIdentifier(identifier);
    if (!p) return kAAX_NoSuchParameter;
    p->touch();
    return kAAX_Success;
}

// Counterpart of beginHostParamEdit: release ends the touch begun there.
AAX_Result AAX_CEffectParameters::endHostParamEdit(const char* identifier) {
    AAX_IParameter* p = m_parameters.FindByIdentifier(identifier);
    if (!p) return kAAX_NoSuchParameter;
    p->release();
    return kAAX_Success;
}

AAX_Result AAX_CEffectParameters::noteHostParamEdit(const char*, bool) {
    return kAAX_Success;
}

AAX_Result AAX_CEffectParameters::acceptHostParamValue(const char* identifier, double normalized, int32_t) {
    AAX_IParameter* p = m_parameters.FindByIdentifier(identifier);
    if (!p) return kAAX_NoSuchParameter;
    // Stored before the packet is marked, so that a packet built after the mark finds the new
    // value.
    p->storeNormalised(normalized);
    m_packetSender.MarkDirty(identifier, true);
    // Relaxed order is enough because the counter only tells that something changed and publishes
    // no other data.
    m_changeCount.fetch_add(1, std::memory_order_relaxed);
    return kAAX_Success;
}

AAX_Result AAX_CEffectParameters::acceptHostParamDelta(const char* identifier, double delta) {
    double value = 0.0;
    const AAX_Result result = hostParamCurrentValue(identifier, &value);
    if (result != kAAX_Success) return result;
    // The same clamp as in requestHostParamDelta, but the result is stored as an accepted value,
    // with its dirty mark and change count.
    return acceptHostParamValue(identifier, std::clamp(value + delta, 0.0, 1.0), 0);
}

// Posts what acceptHostParamValue has marked since; the sender's result goes back unchanged.
AAX_Result AAX_CEffectParameters::sendDirtyPackets() {
    return m_packetSender.PostDirtyPackets();
}

// The field index plays no part: each field gets the same zero fill, and a null or empty field is
// left alone.
AAX_Result AAX_CEffectParameters::fillInstanceData(int32_t, void* data, uint32_t size) {
    if (data && size) std::memset(data, 0, size);
    return kAAX_Success;
}

AAX_Result AAX_CEffectParameters::stateChunkCount(int32_t* count) const {
    if (count) *count = 0;
    return kAAX_Success;
}

// Since stateChunkCount reports none, every index is out of range. A derived class that offers
// chunks must replace the count, identifier, size and copy calls together.
AAX_Result AAX_CEffectParameters::stateChunkId(int32_t, uint32_t* chunkId) const {
    if (chunkId) *chunkId = 0;
    return kAAX_BadChunkIndex;
}

AAX_Result AAX_CEffectParameters::stateChunkSize(uint32_t, uint32_t* size) {
    if (size) *size = 0;
    return kAAX_Unavailable;
}

AAX_Result AAX_CEffectParameters::copyStateChunk(uint32_t, void*) {
    return kAAX_Unavailable;
}

AAX_Result AAX_CEffectParameters::applyStateChunk(uint32_t, const void*) {
    return kAAX_Unavailable;
}

// The equal flag is left untouched, so the caller must look at the result code first.
AAX_Result AAX_CEffectParameters::compareStateChunk(const void*, bool*) {
    return kAAX_Unavailable;
}

AAX_Result AAX_CEffectParameters::stateChangeCount(int32_t* count) const {
    const int32_t changes = m_changeCount.load(std::memory_order_relaxed);
    // An atomic signed counter wraps to negative after 2147483647; from then on the caller's value
    // is left as it was instead of receiving a negative count.
    if (count && changes >= 0) *count = changes;
    return kAAX_Success;
}

// Success with zero bytes written tells the caller that there is no data for the block.
AAX_Result AAX_CEffectParameters::exportCustomBlock(uint32_t, uint32_t, void*, uint32_t* written) {
    if (written) *written = 0;
    return kAAX_Success;
}

} // namespace kel
