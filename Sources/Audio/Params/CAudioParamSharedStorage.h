// The declaration that a parameter of a process is shared under an item of an application-data
// store ("audio:param-shared-storage"): "param" (the parameter's name within the process),
// "data-name" (the item) and "storage-type" ("local", "group" or "global"), and for bytes that
// every reader of the item trusts, "data-format" ("palette": the editor's palette data), so that
// damaged bytes never replace a good item. The process definition that holds it asks the
// collector for the shared parameter. Configuration only, main thread.
#pragma once

#include "Core/Base/CString.h"
#include "Core/Objects/CObject.h"

namespace kel {

class CAppData;

class CAudioParamSharedStorage : public CObject {
public:
    // Whether bytes are fit to be stored under the item. [any thread]
    using CDataCheck = bool (*)(const uint8_t* data, int64_t size);

    // [main thread]
    CAudioParamSharedStorage() = default;
    // [main thread]
    ~CAudioParamSharedStorage() override = default;

    // Reads and checks the three attributes (all required; the storage type is one of the three
    // words exactly) and the optional data format (empty or "palette"), and picks the store.
    // [main thread]
    CError* init() override;

    const CString& paramName() const { return m_paramName; } // [any thread]
    const CString& dataName() const { return m_dataName; }   // [any thread]
    // The chosen store: the application's store of that kind, null while the application has
    // not started. [main thread]
    CAppData* store() const;
    // 0 local, 1 group, 2 global. [any thread]
    int32_t storageType() const { return m_storageType; }
    // The check of the declared data format; null when any bytes may be stored. [any thread]
    CDataCheck dataCheck() const { return m_dataCheck; }

private:
    CString m_paramName;
    CString m_dataName;
    int32_t m_storageType = 0;
    CDataCheck m_dataCheck = nullptr;
};

} // namespace kel
