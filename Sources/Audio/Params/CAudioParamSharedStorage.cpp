/*
 * Reads the configuration that ties one process parameter to an item of an application-data store.
 * init copies the names, turns the storage-type word into a number and picks an optional data
 * check; it has to succeed before the accessors mean anything. store then maps that number to the
 * application's store whenever it is called, so no store pointer is kept here.
 */
#include "Audio/Params/CAudioParamSharedStorage.h"

#include "Core/App/CAppDataGlobal.h"
#include "Core/App/CAppDataGroup.h"
#include "Core/App/CAppDataLocal.h"
#include "Core/App/CApplication.h"
#include "Other/PaletteData.h"

#define KEL_SOURCE "Audio/CAudioParamSharedStorage"

namespace kel {

namespace {
constexpr const char* kInvalidParamName =
    "@kelstr_CAudioParamSharedStorage_init_InvalidParamName Invalid parameter name specified.";
constexpr const char* kInvalidDataName =
    "@kelstr_CAudioParamSharedStorage_init_InvalidDataName Invalid shared data name specified.";
constexpr const char* kInvalidStorageType =
    "@kelstr_CAudioParamSharedStorage_init_InvalidStorageType Invalid storage type \"%1\" specified.";
constexpr const char* kInvalidDataFormat =
    "@kelstr_CAudioParamSharedStorage_init_InvalidDataFormat Invalid data format \"%1\" specified.";
} // namespace

CError* CAudioParamSharedStorage::init() {
    KEL_TRY_IN(CObject::init(), getFullName());
    m_paramName = getAttrString("param");
    if (m_paramName.isEmpty())
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), CString(kInvalidParamName));
    m_dataName = getAttrString("data-name");
    if (m_dataName.isEmpty())
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), CString(kInvalidDataName));
    // The comparison takes these exact words only: an empty or missing attribute ends in the
    // error, so the member's initial 0 never acts as a silent "local".
    const CString& type = getAttrString("storage-type");
    if (type.equals("local"))
        m_storageType = 0;
    else if (type.equals("group"))
        m_storageType = 1;
    else if (type.equals("global"))
        m_storageType = 2;
    else
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), CString(kInvalidStorageType),
                          type);
    const CString& format = getAttrString("data-format");
    // An empty format is valid and leaves m_dataCheck null, which means that any bytes may be
    // stored; an unknown word fails instead of dropping the check unnoticed.
    if (format.equals("palette"))
        m_dataCheck = &isWellFormedPaletteData;
    else if (!format.isEmpty())
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), CString(kInvalidDataFormat),
                          format);
    return nullptr;
}

CAppData* CAudioParamSharedStorage::store() const {
    // The numbers are those assigned in init; 0 reaches the local store through the default
    // branch.
    switch (m_storageType) {
    case 1:
        return appDataGroup();
    case 2:
        return appDataGlobal();
    default:
        return appDataLocal();
    }
}

} // namespace kel
