// CAudioParamCollector::CSharedParam: a parameter mirrored into an application-data item.
#include "Audio/Params/CAudioParamCollector.h"

#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/Converters/CAudioParamConverter.h"
#include "Core/App/AppDataString.h"

namespace kel {

namespace {

const CAudioParamConverter* firstConverter(const CAudioParam& param) {
    const CAudioParamInfo* info = param.info();
    return info && info->converters.count() > 0 ? info->converters[0] : nullptr;
}

} // namespace

CAudioParamCollector::CSharedParam* CAudioParamCollector::addSharedParam(const CString& fullName,
                                                                         CAppData* store,
                                                                         const CString& dataName,
                                                                         CSharedParam::CDataCheck check) {
    auto* shared = new CSharedParam();
    m_sharedParams.add(shared);
    shared->init(this, fullName, store, dataName, check);
    return shared;
}

CAudioParamCollector::CSharedParam::~CSharedParam() {
    m_dataListener.clearNotifier();
    clearNotifier();
}

void CAudioParamCollector::CSharedParam::init(CAudioParamCollector* collector, const CString& fullName,
                                              CAppData* store, const CString& dataName, CDataCheck check) {
    m_store = store;
    m_dataName = dataName;
    m_dataCheck = check;
    m_param = collector->getParam(fullName);
    {
        CAudioParamLock lock(m_param, nullptr);
        const CAudioParamStorage& values = m_param->values();
        if (values.isFormatDefined() && values.defaultCount() > 0) {
            const double v = values.defaultValues()[0];
            if (values.dataType() == CAudioParamStorage::kDataString) {
                m_defaultText = values.items().getString(CAudioParamStorage::toItemId(v));
            } else if (values.dataType() == CAudioParamStorage::kDataReal) {
                if (const CAudioParamConverter* converter = firstConverter(*m_param))
                    m_defaultText = converter->valueToText(*m_param->info(), 0, &values.items(),
                                                           CAudioParamConverter::kModeNormal, v);
            }
        }
    }
    // Subscriptions are made outside the parameter's lock: the store calls its listeners under its
    // notifier's mutex, and they lock their parameters.
    setNotifier(collector, m_param);
    readValue();
    m_dataListener.setOwner(this);
    if (m_store) m_dataListener.attach(m_store, m_dataName);
}

void CAudioParamCollector::CSharedParam::readValue() {
    if (!m_param || !m_store) return;
    CAudioParamLock lock(m_param, nullptr);
    const CAudioParamStorage& values = m_param->values();
    if (!values.isFormatDefined()) return;
    m_hasRead = true;
    const CAudioParamChangeContext context;
    switch (values.dataType()) {
    case CAudioParamStorage::kDataRaw: {
        CByteBuffer bytes;
        m_store->getData(m_dataName, bytes, CAppData::kTagData, false);
        if (bytes.size() >= 1) m_param->setRaw(0, 0, bytes, this, &lock, context);
        break;
    }
    case CAudioParamStorage::kDataString:
        m_param->setText(0, 0, readAppDataString(*m_store, m_dataName, m_defaultText), this, &lock, context);
        break;
    default: {
        const CAudioParamConverter* converter = firstConverter(*m_param);
        if (!converter) break;
        const CString text = readAppDataString(*m_store, m_dataName, m_defaultText);
        bool ok = false;
        const double value = converter->textToValue(*m_param->info(), 0, text, &ok);
        if (ok) m_param->setValue(0, this, &lock, CAudioParamConverter::limit(*m_param->info(), 0, value));
        break;
    }
    }
}

void CAudioParamCollector::CSharedParam::onUpdate(const CUpdateRecord* record) {
    if (!record || record->sender == this || !m_store || m_isHeld) return;
    // One queued write serves every write made before it runs: it reads the latest value.
    if (!m_writeQueued.exchange(true)) m_param->collector()->queueListenerCall(this, 0, 0.0);
}

void CAudioParamCollector::CSharedParam::runDeferredCall(int32_t, double) {
    m_writeQueued = false;
    if (m_isHeld) return;
    if (!m_hasRead) {
        // The parameter was bound after this shared parameter read the item: what it holds now is
        // its definition's default, and the stored item comes first.
        readValue();
        return;
    }
    CByteBuffer bytes;
    CString text;
    bool isRaw = false;
    {
        CAudioParamLock lock(m_param, nullptr);
        const CAudioParamStorage& values = m_param->values();
        if (!values.isFormatDefined() || values.groupCount() < 1 || values.elementCount(0) < 1) return;
        const double v = values.value(0, 0);
        switch (values.dataType()) {
        case CAudioParamStorage::kDataRaw:
            bytes = values.items().getRaw(CAudioParamStorage::toItemId(v));
            isRaw = true;
            break;
        case CAudioParamStorage::kDataString:
            text = values.items().getString(CAudioParamStorage::toItemId(v));
            break;
        default: {
            const CAudioParamConverter* converter = firstConverter(*m_param);
            if (!converter) return;
            text = converter->valueToText(*m_param->info(), 0, &values.items(),
                                          CAudioParamConverter::kModeNormal, v);
            break;
        }
        }
    }
    if (isRaw && bytes.size() == 0) {
        // No bytes is no data: a reader of the item takes nothing from it, so storing them would
        // only erase the user's item (and hide the embedded default behind an empty file). A
        // preset or reset without data leaves the item alone, and the parameter takes it back.
        readValue();
        return;
    }
    // Damaged bytes (from a preset or a host's state) stay with this instance: stored, every
    // instance and every later editor would read them.
    if (isRaw && m_dataCheck && !m_dataCheck(bytes.data(), bytes.size())) return;
    // A drag writes the parameter at every tick: the other instances follow at once through the
    // store's cache and listeners, and the file is written coalesced (the store flushes it at the
    // end of an edit, when a window closes and when the library unloads).
    if (isRaw)
        // A store that cannot write keeps its old item; nobody above could do better.
        CError::destroy(
            m_store->setData(m_dataName, bytes, this, CAppData::kTagData, CAppData::kWriteCoalesced));
    else
        writeAppDataString(*m_store, m_dataName, text, this, CAppData::kWriteCoalesced);
}

void CAudioParamCollector::CSharedParam::holdWrites() {
    m_isHeld = true;
}

void CAudioParamCollector::CSharedParam::resumeFromItem() {
    m_isHeld = false;
    readValue();
}

void CAudioParamCollector::CSharedParam::CDataListener::onUpdate(const CUpdateRecord* record) {
    if (record && record->sender != m_owner && m_owner) m_owner->readValue();
}

} // namespace kel
