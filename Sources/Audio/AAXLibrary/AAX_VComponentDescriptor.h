// The wrapper of one host component descriptor: the fields of a component's algorithm context,
// its process procedure and its property maps. It owns the maps made through it. Built, used and
// destroyed on the host's main thread while the description is given.
#pragma once

#include "Audio/AAXLibrary/AAX_VPropertyMap.h"

#include <memory>
#include <vector>

namespace kel {

class AAX_IComponentDescriptor {
public:
    virtual ~AAX_IComponentDescriptor() = default;
    // [main thread] for every operation; results are the host's, or kAAX_MissingObject without
    // a host interface.
    virtual AAX_Result Reset() = 0;
    virtual AAX_Result BindAudioInputs(int32_t fieldIndex) = 0;
    virtual AAX_Result BindAudioOutputs(int32_t fieldIndex) = 0;
    virtual AAX_Result BindBufferLength(int32_t fieldIndex) = 0;
    virtual AAX_Result BindAuxiliaryField(int32_t fieldIndex) = 0;
    virtual AAX_Result BindSideChainInput(int32_t fieldIndex) = 0;
    virtual AAX_Result BindPrivateData(int32_t fieldIndex, int32_t size, int32_t options) = 0;
    // A new map owned by this descriptor (never deleted by the caller), or null when the host gave none.
    virtual AAX_IPropertyMap* CreatePropertyMap() = 0;
    // A new owned map holding the properties 10 to 401 that source has; null when the host gave
    // no map.
    virtual AAX_IPropertyMap* CopyPropertyMap(const AAX_IPropertyMap* source) = 0;
    virtual AAX_Result RegisterProcessProc(AAX_RenderProc proc, AAX_IPropertyMap* properties, void* initProc,
                                           void* backgroundProc, void* otherProc) = 0;
    virtual AAX_IACFComponentDescriptor* HostInterface() const = 0;
};

class AAX_VComponentDescriptor : public AAX_IComponentDescriptor {
public:
    // Keeps host (with a reference) and makes a host descriptor through its factory. Raises
    // AAX_CHostException when the factory answers success without an object. [main thread]
    explicit AAX_VComponentDescriptor(IACFUnknown* host);
    // Deletes the owned maps, then releases version 2, version 1 and the host. [main thread]
    ~AAX_VComponentDescriptor() override;

    AAX_Result Reset() override;
    AAX_Result BindAudioInputs(int32_t fieldIndex) override;
    AAX_Result BindAudioOutputs(int32_t fieldIndex) override;
    AAX_Result BindBufferLength(int32_t fieldIndex) override;
    AAX_Result BindAuxiliaryField(int32_t fieldIndex) override;
    AAX_Result BindSideChainInput(int32_t fieldIndex) override;
    AAX_Result BindPrivateData(int32_t fieldIndex, int32_t size, int32_t options) override;
    AAX_IPropertyMap* CreatePropertyMap() override;
    AAX_IPropertyMap* CopyPropertyMap(const AAX_IPropertyMap* source) override;
    AAX_Result RegisterProcessProc(AAX_RenderProc proc, AAX_IPropertyMap* properties, void* initProc,
                                   void* backgroundProc, void* otherProc) override;
    AAX_IACFComponentDescriptor* HostInterface() const override { return m_v1.get(); }

    // The properties CopyPropertyMap carries over, inclusive.
    static constexpr uint32_t kFirstCopiedProperty = 10;
    static constexpr uint32_t kLastCopiedProperty = 401;

private:
    AAX_CHostRef<IACFUnknown> m_host;
    AAX_CHostRef<AAX_IACFComponentDescriptor> m_v1;
    AAX_CHostRef<AAX_IACFComponentDescriptor_V2> m_v2;
    std::vector<std::unique_ptr<AAX_VPropertyMap>> m_maps;
};

} // namespace kel
