// Plug-in-side stand-ins for the host binding's tests: a parameters object and a GUI object with
// every host operation answered trivially (the real ones come with the plug-in wrapper), and a
// text source standing in for the exposed parameters behind the host parameters.
#pragma once

#include "Audio/AAX/CAudioHostParamText.h"
#include "Audio/AAXLibrary/AAX_CParameterSet.h"
#include "Audio/AAXLibrary/AAX_IEffectGUI.h"
#include "Audio/AAXLibrary/AAX_IEffectParameters.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace kel::test {

// Records its own destruction into *destroyed (when given) and its PreDestroy call.
class CStubEffectParameters : public AAX_IEffectParameters {
public:
    // Both pointers are borrowed and must stay valid until the object is gone, since the
    // destructor and PreDestroy write through them; null switches that record off.
    explicit CStubEffectParameters(bool* destroyed = nullptr, int* preDestroyed = nullptr)
        : m_destroyed(destroyed), m_preDestroyed(preDestroyed) {}
    // The flag lives with the caller, so it can still be read after the object has been deleted.
    ~CStubEffectParameters() override {
        if (m_destroyed) *m_destroyed = true;
    }
    // Counts calls instead of setting a flag, so a second call would show as 2.
    void PreDestroy() override {
        if (m_preDestroyed) ++*m_preDestroyed;
    }

    // Public so that a test can fill it; countHostParams, findHostParam and acceptHostParamValue
    // all work on this one set.
    AAX_CParameterSet parameters;
    // One entry for each acceptHostParamValue call, in call order, with the identifier copied.
    std::vector<std::pair<std::string, double>> accepted;

    // A stub whose arguments are unnamed leaves its outputs unwritten even when it returns 0, so a
    // caller has to initialise what it passes and cannot take 0 as proof that an output was
    // filled.
    AAX_Result attachController(IACFUnknown*) override { return 0; }
    AAX_Result detachController() override { return 0; }
    AAX_Result onHostNotification(uint32_t, const void*, uint32_t) override { return 0; }
    AAX_Result countHostParams(int32_t* count) const override {
        *count = parameters.Count();
        return 0;
    }
    AAX_Result findMasterBypassId(AAX_IString*) const override { return 0; }
    AAX_Result isHostParamAutomatable(const char*, bool*) const override { return 0; }
    AAX_Result hostParamStepCount(const char*, int32_t*) const override { return 0; }
    AAX_Result hostParamName(const char*, AAX_IString*) const override { return 0; }
    AAX_Result hostParamNameToFit(const char*, AAX_IString*, int32_t) const override { return 0; }
    AAX_Result hostParamDefault(const char*, double*) const override { return 0; }
    AAX_Result setHostParamDefault(const char*, double) override { return 0; }
    AAX_Result hostParamKind(const char*, int32_t*) const override { return 0; }
    AAX_Result hostParamLayout(const char*, int32_t*) const override { return 0; }
    // A miss shows in both places: *parameter becomes null and the result is kAAX_NoSuchParameter.
    AAX_Result findHostParam(const char* identifier, AAX_IParameter** parameter) override {
        *parameter = parameters.FindByIdentifier(identifier);
        return *parameter ? kAAX_Success : kAAX_NoSuchParameter;
    }
    AAX_Result hostParamPosition(const char*, int32_t*) const override { return 0; }
    AAX_Result hostParamIdAt(int32_t, AAX_IString*) const override { return 0; }
    // Unlike its neighbours it returns an error code, so a caller that checks the result will not
    // read the unwritten output.
    AAX_Result hostParamValueInfo(const char*, int32_t, int32_t*) const override { return kAAX_Unavailable; }
    AAX_Result hostParamValueFromText(const char*, double*, const AAX_IString&) const override { return 0; }
    AAX_Result hostParamTextFromValue(const char*, double, AAX_IString*, int32_t) const override { return 0; }
    AAX_Result hostParamCurrentText(const char*, AAX_IString*, int32_t) const override { return 0; }
    AAX_Result hostParamCurrentValue(const char*, double*) const override { return 0; }
    AAX_Result requestHostParamValue(const char*, double) override { return 0; }
    AAX_Result requestHostParamDelta(const char*, double) override { return 0; }
    AAX_Result beginHostParamEdit(const char*) override { return 0; }
    AAX_Result endHostParamEdit(const char*) override { return 0; }
    AAX_Result noteHostParamEdit(const char*, bool) override { return 0; }
    // The host's answer: stored in the parameter, as the parameters object does.
    AAX_Result acceptHostParamValue(const char* identifier, double normalized, int32_t) override {
        // Recorded before the lookup, so refused values count too: with no parameter "gain", a
        // call with 0.25 adds {"gain", 0.25} and still returns kAAX_NoSuchParameter. The
        // identifier must not be null, as a std::string is built from it.
        accepted.emplace_back(identifier, normalized);
        AAX_IParameter* parameter = parameters.FindByIdentifier(identifier);
        if (!parameter) return kAAX_NoSuchParameter;
        parameter->storeNormalised(normalized);
        return 0;
    }
    AAX_Result acceptHostParamDelta(const char*, double) override { return 0; }
    AAX_Result sendDirtyPackets() override { return 0; }
    AAX_Result fillInstanceData(int32_t, void*, uint32_t) override { return 0; }
    AAX_Result stateChunkCount(int32_t*) const override { return 0; }
    AAX_Result stateChunkId(int32_t, uint32_t*) const override { return 0; }
    AAX_Result stateChunkSize(uint32_t, uint32_t*) override { return 0; }
    AAX_Result copyStateChunk(uint32_t, void*) override { return 0; }
    AAX_Result applyStateChunk(uint32_t, const void*) override { return 0; }
    AAX_Result compareStateChunk(const void*, bool*) override { return 0; }
    AAX_Result stateChangeCount(int32_t*) const override { return 0; }
    AAX_Result onIdleTimer() override { return 0; }
    AAX_Result curvePoints(uint32_t, const float*, uint32_t, float*) const override {
        return kAAX_Unavailable;
    }
    AAX_Result exportCustomBlock(uint32_t, uint32_t, void*, uint32_t*) override { return 0; }
    AAX_Result importCustomBlock(uint32_t, uint32_t, const void*) override { return 0; }
    AAX_Result exchangeMidiData() override { return 0; }
    AAX_Result renderSplitPath(const void*) override { return kAAX_Unavailable; }
    AAX_Result onMidiNodesChanged(int32_t, const void*) override { return 0; }
    AAX_Result onControlMidiNodesChanged(uint32_t, const void*) override { return 0; }
    AAX_Result curveMeterIds(uint32_t, uint32_t*, uint32_t*) const override { return kAAX_Unavailable; }
    AAX_Result curveDisplayRange(uint32_t, float*, float*, float*, float*) const override {
        return kAAX_Unavailable;
    }

private:
    bool* m_destroyed;
    int* m_preDestroyed;
};

class CStubEffectGUI : public AAX_IEffectGUI {
public:
    // The controlling object is handed to the base and not kept here; null, the default, makes the
    // object stand alone with its own private unknown as controller.
    explicit CStubEffectGUI(bool* destroyed = nullptr, IACFUnknown* controlling = nullptr)
        : AAX_IEffectGUI(controlling), m_destroyed(destroyed) {}
    // Runs for the last release and for destroyACFObject alike, so a test can watch either path
    // with one flag.
    ~CStubEffectGUI() override {
        if (m_destroyed) *m_destroyed = true;
    }
    AAX_Result attachController(IACFUnknown*) override { return 0; }
    AAX_Result detachController() override { return 0; }
    AAX_Result onHostNotification(uint32_t, const void*, uint32_t) override { return 0; }
    AAX_Result attachViewContainer(IACFUnknown*) override { return 0; }
    AAX_Result viewSize(AAX_Point*) const override { return 0; }
    AAX_Result draw(const void*) override { return 0; }
    AAX_Result onIdleTimer() override { return 0; }
    AAX_Result onHostParamChanged(const char*) override { return 0; }
    // The one operation of this class that does not return 0, so a caller can tell that the label
    // text was not written.
    AAX_Result customLabel(const char*, AAX_IString*) const override { return kAAX_MissingObject; }
    AAX_Result highlightControl(const char*, bool, int32_t) override { return 0; }

private:
    bool* m_destroyed;
};

// Texts of the form "<value> dB" with two decimals, where the value is the normalised position;
// parsing reads the leading number and reports text it does not understand (answering the
// current value), as the exposed parameters do.
class CFakeParamText : public CAudioHostParamText {
public:
    // The position is noted first, so asked also grows when wideText supplies the answer.
    // Otherwise 0.5 gives "0.50 dB" and 0.126 gives "0.13 dB".
    CString getValueText(double normalised) override {
        asked.push_back(normalised);
        if (!wideText.isEmpty()) return wideText;
        char text[64];
        std::snprintf(text, sizeof text, "%.2f dB", normalised);
        return CString(text);
    }
    // strtod stops at the first character that is not part of the number: "0.25 dB" gives 0.25
    // with *ok true. For "dB" or an empty text, end stays at the start, so *ok is false and
    // current, 0.5 unless changed, comes back. The number is not limited to 0..1: "12 dB" gives
    // 12. ok must not be null.
    double parseValueText(const CString& text, bool* ok) override {
        const std::string narrow(text.narrowData(), size_t(text.length()));
        parsed.push_back(narrow);
        // The leading number, as the converters read "<value> <unit>".
        char* end = nullptr;
        const double value = std::strtod(narrow.c_str(), &end);
        *ok = end != narrow.c_str();
        return *ok ? value : current;
    }

    // Only the fallback for unreadable text; neither method changes it.
    double current = 0.5;
    CString wideText; // when set, answered for every value
    std::vector<double> asked;
    std::vector<std::string> parsed;
};

} // namespace kel::test
