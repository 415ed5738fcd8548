// The declaration that a parameter of a process is shared under an item of an application-data
// store ("audio:param-shared-storage"): "param" (the parameter's name within the process),
// "data-name" (the item) and "storage-type" ("local", "group" or "global"). The process definition
// that holds it asks the collector for the shared parameter. Configuration only, main thread.
#pragma once

#include "Core/Base/CString.h"
#include "Core/Objects/CObject.h"

namespace kel {

class CAppData;

class CAudioParamSharedStorage : public CObject {
public:
    // [main thread]
    CAudioParamSharedStorage() = default;
    // [main thread]
    ~CAudioParamSharedStorage() override = default;

    // Reads and checks the three attributes (all required; the storage type is one of the three
    // words exactly) and picks the store. [main thread]
    CError* init() override;

    const CString& paramName() const { return m_paramName; } // [any thread]
    const CString& dataName() const { return m_dataName; }   // [any thread]
    // The chosen store: the application's store of that kind, null while the application has
    // not started. [main thread]
    CAppData* store() const;
    // 0 local, 1 group, 2 global. [any thread]
    int32_t storageType() const { return m_storageType; }

private:
    CString m_paramName;
    CString m_dataName;
    int32_t m_storageType = 0;
};

} // namespace kel
