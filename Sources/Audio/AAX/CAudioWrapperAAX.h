// The parameters object of one plug-in instance, the object the host creates with create
// procedure 0: at once the host's effect-parameters object and the host-independent plug-in
// wrapper. It initialises the wrapper when the host attaches its controller, makes one host
// parameter per exposed parameter ("Bypass" becomes the host's "MasterBypassID"), gives the
// wrapper the host's channel formats, sample rate and latency, passes host automation and
// notifications in and the wrapper's value changes, gestures and window-size requests out, renders
// through the wrapper on the host's render thread, and carries the instance's state as the host's
// single state chunk. The static part describes the plug-in to the host.
//
// Threads: the host's main thread for everything but the render callback (render thread) and
// acceptHostParamValue (the host's automation thread).
#pragma once

#include "Audio/AAX/CAudioHostParamText.h"
#include "Audio/AAXLibrary/AAX_CEffectParameters.h"
#include "Audio/Wrapper/CAudioWrapper.h"
#include "Core/Base/CByteBuffer.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kel {

class AAX_ICollection;
class AAX_IComponentDescriptor;
class AAX_IEffectDescriptor;
template <typename T>
class AAX_CParameter;

// The plug-in's own identifier for reaching the instance behind a parameters-object interface:
// the GUI object of the same library asks for it instead of casting the host's pointer. The answer
// is the instance's CAudioWrapper with a reference taken on the parameters object (to be released
// through the interface that was asked).
inline constexpr AcfUID kIID_HalmiraInstance = acfUID("3F6C1B52-8E0D-4A7B-9C21-57D4E8A0B6F3");

class CAudioWrapperAAX final : public AAX_CEffectParameters, public CAudioWrapper {
public:
    // The chunk record the host hands to the chunk operations: a fixed head, then the data.
    static constexpr uint32_t kChunkHeadSize = 56;
    static constexpr uint32_t kChunkId = 1;
    static constexpr int32_t kChunkVersion = 1;
    // The product's base type identifier: the component type identifiers count from it.
    static constexpr uint32_t kBaseTypeId = aaxFourCC("Hm00");

    // Create procedure 0: a new object, null when memory runs out. [main thread]
    static IACFUnknown* create();
    // The description of the plug-in into the host's collection; a host result code.
    // [main thread]
    static AAX_Result getEffectDescriptions(AAX_ICollection& collection);
    // The process procedure every component registers. [audio thread]
    static void renderCallback(AAX_AlgorithmContext* const* first, const void* end);

    // [main thread]
    CAudioWrapperAAX();
    // [main thread]
    ~CAudioWrapperAAX() override;

    // --- The host's operations -----------------------------------------------------------
    // Initialises the wrapper (once), makes the host parameters (once per attached controller) and
    // passes the host's formats, rate and latency; kAAX_MissingObject when init failed.
    // [main thread]
    AAX_Result setUpInstance() override;
    // Stops processing, then the host parameters and wrappers go; the host-parameter list is
    // emptied so that no later request of the wrapper reaches a destroyed one. [main thread]
    AAX_Result detachController() override;
    // Offline mode, track name, the host's selection of a factory program ('KLpc', see
    // AAXHostInterfaces.h); the rest as the base. [main thread]
    AAX_Result onHostNotification(uint32_t type, const void* data, uint32_t size) override;
    // The exposed parameter behind the identifier receives the value, then the base stores it. A
    // value that answers one of the plug-in's own requests for that parameter (see
    // notifyHostParam) is the echo of a value the parameter holds already: the parameter keeps its
    // own, which the float host value would only approximate. [any thread, not audio]
    AAX_Result acceptHostParamValue(const char* identifier, double normalized, int32_t source) override;
    // Field 4 receives this object's address; any other field is zeroed. [main thread]
    AAX_Result fillInstanceData(int32_t fieldIndex, void* data, uint32_t size) override;
    // The one state chunk: identifier 1, version 1, the current preset as one compressed block.
    // [main thread]
    AAX_Result stateChunkCount(int32_t* count) const override;
    AAX_Result stateChunkId(int32_t index, uint32_t* chunkId) const override;
    // Serialises the state into the chunk cache; kAAX_Unavailable (size 0) when that fails.
    AAX_Result stateChunkSize(uint32_t chunkId, uint32_t* size) override;
    // Copies the cache into the record; kAAX_Unavailable when the record's data size (the room the
    // host made) is smaller than the cache.
    AAX_Result copyStateChunk(uint32_t chunkId, void* chunk) override;
    // Restores the record's state; kAAX_Unavailable when it cannot be read (the state stays).
    AAX_Result applyStateChunk(uint32_t chunkId, const void* chunk) override;
    AAX_Result compareStateChunk(const void* chunk, bool* equal) override;
    AAX_Result stateChangeCount(int32_t* count) const override;
    // Also answers kIID_HalmiraInstance. [any thread]
    int32_t PrivateQueryInterface(const AcfUID& iid, void** out) override;

    // --- The wrapper's requests ----------------------------------------------------------
    // [any thread, not audio] for these four; nothing for an index outside the list. A value
    // published to a host parameter with automation is remembered, as the host parameter sends it,
    // until the host answers it. A value of a state being restored is only taken by the host
    // parameter: the host is asked for nothing.
    void notifyHostParam(int32_t hostIndex, double normalizedValue) override;
    void hostTouch(int32_t hostIndex) override;
    void hostRelease(int32_t hostIndex) override;
    void onProgramChange(const CUpdateRecord* notification) override;
    // Forwards 'KLws' (width, height) to the instance's GUI object through the host; true once
    // forwarded. [main thread]
    bool resizeWindow(int32_t width, int32_t height) override;

    // One render call of this instance. [audio thread]
    void render(const float* const* inputs, float* const* outputs, int32_t frames,
                const int32_t* sideChainIndex);

    // --- Reads for the host harness and tests --------------------------------------------
    bool isInitialised() const { return m_initialised; }                       // [main thread]
    uint32_t inputStemFormat() const { return m_inputStemFormat; }             // [main thread]
    uint32_t outputStemFormat() const { return m_outputStemFormat; }           // [main thread]
    int32_t hostParamListSize() const { return int32_t(m_hostParams.size()); } // [main thread]

    // The labels the wrapper gets for an input stem format. [any thread, not audio]
    static std::vector<std::string> inputLabelsOf(uint32_t stemFormat);

private:
    // The text of one exposed parameter, as its host parameter shows and reads it.
    class CExtParamText;

    void createHostParams();
    // 'KLpc': activates factory program N (the int32 at data). [main thread]
    AAX_Result selectFactoryProgram(const void* data, uint32_t size);
    // The channel counts, formats and labels of the host's current layout. [main thread]
    void applyHostLayout();
    // The normalised values requested of the host for one host parameter and not answered yet,
    // oldest first; the oldest goes when more are pending.
    struct CPendingEchoes {
        static constexpr int32_t kCapacity = 4;
        double values[kCapacity] = {};
        int32_t count = 0;
    };
    // True when normalized is pending for the host parameter at index: that entry and the older
    // ones (a host may answer only the latest) are taken. [any thread, not audio]
    bool takeEcho(int32_t index, double normalized);

    CByteBuffer m_chunkCache;
    uint32_t m_inputStemFormat = 0;
    uint32_t m_outputStemFormat = 0;
    bool m_sideChainConnected = false;
    std::vector<AAX_CParameter<float>*> m_hostParams; // owned by the base's parameter set
    std::map<std::string, CAudioExtParam*> m_identifierMap;
    std::vector<std::unique_ptr<CExtParamText>> m_texts;
    bool m_initialised = false;
    std::mutex m_echoMutex; // guards m_echoes: requests on the main thread, answers on the host's
    std::vector<CPendingEchoes> m_echoes; // one per entry of m_hostParams
    // The side-chain channel pointers of one render call.
    const void* m_sideChainPointers[2] = {nullptr, nullptr};
};

} // namespace kel
