#include "Audio/Params/CAudioCCTable.h"

#include "Audio/Params/AudioStreamValues.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Core/App/CAppData.h"
#include "Core/App/CAppDataLocal.h"
#include "Core/App/CApplication.h"
#include "Core/Base/ErrorSink.h"
#include "Core/Streams/CMemoryReader.h"

#define KEL_SOURCE "Audio/CAudioCCTable"

namespace kel {

CError* CAudioCCTable::initChilds() {
    KEL_TRY_IN(CObject::initChilds(), getFullName());
    logAndDrop(load());
    return nullptr;
}

CError* CAudioCCTable::load() {
    std::lock_guard<std::recursive_mutex> guard(m_tableMutex);
    m_entries.fill(nullptr);
    CByteBuffer bytes;
    if (CAppData* store = appDataLocal()) store->getData(CString("ccmap"), bytes, CAppData::kTagData, false);
    if (bytes.size() == 0) return nullptr;
    return loadFrom(bytes);
}

CError* CAudioCCTable::loadFrom(const CByteBuffer& bytes) {
    std::lock_guard<std::recursive_mutex> guard(m_tableMutex);
    m_entries.fill(nullptr);
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    int32_t count = 0;
    KEL_TRY_IN(readInt32(reader, count), getFullName());
    // A stored path names a parameter by its full name; the instance's collector sits beside the
    // table. A name the collector does not know maps to nothing.
    auto* collector = dynamic_cast<CAudioParamCollector*>(findObject(CString("^param-collector")));
    for (int32_t i = 0; i < count; ++i) {
        int32_t number = 0;
        CString path;
        KEL_TRY_IN(readInt32(reader, number), getFullName());
        KEL_TRY_IN(reader.readString(path), getFullName());
        // The table has 128 entries: any other number has no place in it.
        if (number < 0 || number >= kEntryCount) continue;
        CAudioParam* param = nullptr;
        if (collector && !path.isEmpty()) {
            param = collector->getParam(path);
            if (!param->info()) param = nullptr;
        }
        m_entries[size_t(number)] = param;
    }
    return nullptr;
}

CAudioParam* CAudioCCTable::entry(int32_t number) {
    std::lock_guard<std::recursive_mutex> guard(m_tableMutex);
    return number >= 0 && number < kEntryCount ? m_entries[size_t(number)] : nullptr;
}

} // namespace kel
