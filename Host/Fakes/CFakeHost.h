// The stand-in host's module-level side: the host object handed to the plug-in's registration and
// start-up entry points, its factory, and the objects the factory makes (description collection,
// effect and component descriptors, property maps, host services). Each records its calls in the
// host's call log and keeps what it was told, so tests and the harness can read the description
// back. The host owns every object; reference counts only show the plug-in's balance. Main
// thread, except the host services, which the plug-in may call from any thread.
#pragma once

#include "Fakes/CFakeCallLog.h"
#include "Platform/AAXHostInterfaces.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kel {

class CFakeHost;

// The IACFUnknown operations of one fake, over its reference count.
#define KEL_FAKE_UNKNOWN_OPERATIONS                                                                          \
    int32_t QueryInterface(const AcfUID& iid, void** out) override;                                          \
    uint32_t AddRef() override {                                                                             \
        return m_refCount.addRef();                                                                          \
    }                                                                                                        \
    uint32_t Release() override {                                                                            \
        return m_refCount.release();                                                                         \
    }                                                                                                        \
    int32_t refs() const {                                                                                   \
        return m_refCount.refs();                                                                            \
    }                                                                                                        \
    bool overReleased() const {                                                                              \
        return m_refCount.overReleased();                                                                    \
    }

class CFakePropertyMap final : public AAX_IACFPropertyMap_V2 {
public:
    CFakePropertyMap(CFakeCallLog& log, bool offerVersion2) : m_log(log), m_offerV2(offerVersion2) {}
    KEL_FAKE_UNKNOWN_OPERATIONS
    bool ReadProperty(uint32_t property, int32_t* value) const override;
    AAX_Result WriteProperty(uint32_t property, int32_t value) override;

    std::map<uint32_t, int32_t> properties;

private:
    CFakeCallLog& m_log;
    bool m_offerV2;
    CFakeRefCount m_refCount;
};

class CFakeComponentDescriptor final : public AAX_IACFComponentDescriptor_V2 {
public:
    // What a component holds between two resets; copied by the effect at registration.
    struct State {
        std::vector<std::pair<std::string, int32_t>> fields; // bind operation, field index
        int32_t privateDataSize = 0;
        int32_t privateDataOptions = 0;
        AAX_RenderProc processProc = nullptr;
        std::map<uint32_t, int32_t> processProperties; // of the map given with the procedure
        bool processPropertiesGiven = false;
    };

    CFakeComponentDescriptor(CFakeCallLog& log, bool offerVersion2) : m_log(log), m_offerV2(offerVersion2) {}
    KEL_FAKE_UNKNOWN_OPERATIONS
    AAX_Result Reset() override;
    AAX_Result BindAudioInputs(int32_t fieldIndex) override { return bind("BindAudioInputs", fieldIndex); }
    AAX_Result BindAudioOutputs(int32_t fieldIndex) override { return bind("BindAudioOutputs", fieldIndex); }
    AAX_Result BindBufferLength(int32_t fieldIndex) override { return bind("BindBufferLength", fieldIndex); }
    AAX_Result BindAuxiliaryField(int32_t fieldIndex) override {
        return bind("BindAuxiliaryField", fieldIndex);
    }
    AAX_Result BindSideChainInput(int32_t fieldIndex) override {
        return bind("BindSideChainInput", fieldIndex);
    }
    AAX_Result BindPrivateData(int32_t fieldIndex, int32_t size, int32_t options) override;
    AAX_Result RegisterProcessProc(AAX_RenderProc proc, AAX_IACFPropertyMap* properties, void* initProc,
                                   void* backgroundProc, void* otherProc) override;

    State state;

private:
    AAX_Result bind(const char* operation, int32_t fieldIndex);

    CFakeCallLog& m_log;
    bool m_offerV2;
    CFakeRefCount m_refCount;
};

class CFakeEffectDescriptor final : public AAX_IACFEffectDescriptor_V2 {
public:
    CFakeEffectDescriptor(CFakeCallLog& log, bool offerVersion2) : m_log(log), m_offerV2(offerVersion2) {}
    KEL_FAKE_UNKNOWN_OPERATIONS
    AAX_Result RegisterComponent(AAX_IACFComponentDescriptor* component) override;
    AAX_Result AddProductName(const char* name) override;
    AAX_Result SetCategoryMask(uint32_t mask) override;
    AAX_Result RegisterCreateProc(AAX_CreateProc proc, uint32_t kind) override;
    AAX_Result AttachProperties(AAX_IACFPropertyMap* properties) override;

    std::vector<CFakeComponentDescriptor::State> components;
    std::vector<std::string> names;
    uint32_t categoryMask = 0;
    std::map<uint32_t, AAX_CreateProc> createProcs;
    std::vector<std::map<uint32_t, int32_t>> attachedProperties;

private:
    CFakeCallLog& m_log;
    bool m_offerV2;
    CFakeRefCount m_refCount;
};

class CFakeCollection final : public AAX_IACFCollection {
public:
    explicit CFakeCollection(CFakeCallLog& log) : m_log(log) {}
    KEL_FAKE_UNKNOWN_OPERATIONS
    AAX_Result RegisterEffect(const char* effectId, AAX_IACFEffectDescriptor* descriptor) override;
    AAX_Result SetVendorName(const char* name) override;
    AAX_Result AddProductName(const char* name) override;
    AAX_Result SetVersionNumber(uint32_t version) override;
    AAX_Result AttachProperties(AAX_IACFPropertyMap* properties) override;

    std::vector<std::pair<std::string, CFakeEffectDescriptor*>> effects;
    std::string vendorName;
    std::vector<std::string> productNames;
    uint32_t version = 0;

private:
    CFakeCallLog& m_log;
    CFakeRefCount m_refCount;
};

class CFakeHostServices final : public AAX_IACFHostServices_V2 {
public:
    CFakeHostServices(CFakeCallLog& log, bool offerVersion2) : m_log(log), m_offerV2(offerVersion2) {}
    KEL_FAKE_UNKNOWN_OPERATIONS
    AAX_Result ReportAssertion(const char* file, int32_t line, const char* note) override;
    AAX_Result Trace(int32_t priority, const char* message) override;
    AAX_Result TraceWithStack(int32_t priority, int32_t stackPriority, const char* message) override;

    std::vector<std::string> messages; // trace messages as received, both kinds

private:
    CFakeCallLog& m_log;
    bool m_offerV2;
    CFakeRefCount m_refCount;
    std::mutex m_mutex;
};

// The host object itself: answers the factory interface and makes the objects above.
class CFakeHost final : public AAX_IACFHostFactory {
public:
    struct Options {
        bool offerFactory = true;          // false: the factory query is refused
        bool factoryWithoutObject = false; // the factory query answers success with null
        bool offerVersion2 = true;         // second versions of descriptors, maps and services
        bool makePropertyMaps = true;      // false: the factory refuses property maps
    };

    CFakeHost() : CFakeHost(Options()) {}
    explicit CFakeHost(Options options) : m_options(options) {}
    KEL_FAKE_UNKNOWN_OPERATIONS
    int32_t CreateInstance(const AcfUID& classId, IACFUnknown* outer, const AcfUID& iid, void** out) override;

    CFakeCallLog& log() { return m_log; }
    Options& options() { return m_options; }
    const std::vector<std::unique_ptr<CFakeCollection>>& collections() const { return m_collections; }
    const std::vector<std::unique_ptr<CFakeEffectDescriptor>>& effects() const { return m_effects; }
    const std::vector<std::unique_ptr<CFakeComponentDescriptor>>& components() const { return m_components; }
    const std::vector<std::unique_ptr<CFakePropertyMap>>& propertyMaps() const { return m_maps; }
    const std::vector<std::unique_ptr<CFakeHostServices>>& services() const { return m_services; }
    // True when every object the host made (and the host itself) has all its references back.
    bool allReleased() const;

private:
    CFakeCallLog m_log;
    Options m_options;
    CFakeRefCount m_refCount;
    std::vector<std::unique_ptr<CFakeCollection>> m_collections;
    std::vector<std::unique_ptr<CFakeEffectDescriptor>> m_effects;
    std::vector<std::unique_ptr<CFakeComponentDescriptor>> m_components;
    std::vector<std::unique_ptr<CFakePropertyMap>> m_maps;
    std::vector<std::unique_ptr<CFakeHostServices>> m_services;
};

// Answers iid with object when it is one of the accepted identifiers, taking a reference.
template <typename Interface>
int32_t fakeAnswer(Interface* object, void** out) {
    *out = object;
    object->AddRef();
    return kACF_Success;
}

} // namespace kel
