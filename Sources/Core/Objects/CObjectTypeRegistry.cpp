/*
 * Keeps one process-wide table from type name to create function and handler record, held in a
 * function-local static that exists from its first use. registerCreatorTable makes an owned record
 * per row, lets the row fill it, then passes it on through CObject::registerCreator. The record of
 * CObject itself lives outside that state, so releaseAll leaves it usable.
 */
#include "Core/Objects/CObjectTypeRegistry.h"

#include "Core/Objects/CObject.h"

namespace kel {

namespace {
const char* const kMsgAlreadyRegistered =
    "@kelstr_CObject_registerCreator Creator for '%1' has already been registered.";
} // namespace

CObjectTypeRegistry::CState& CObjectTypeRegistry::state() {
    static CState s;
    return s;
}

CObjectTypeRecord& CObjectTypeRegistry::objectRecord() {
    // Filled on first use, so that roots and plain objects work before and without the
    // application start.
    static CObjectTypeRecord* record = [] {
        static CObjectTypeRecord r;
        CObject::registerTypeEvents(r);
        return &r;
    }();
    return *record;
}

CError* CObjectTypeRegistry::registerCreator(const CString& typeName, CObjectCreateFn create,
                                             CObjectTypeRecord* record) {
    bool inserted = false;
    // One search both tests for a duplicate and inserts; returning before the assignments below
    // leaves an existing creator untouched.
    CMap<CString, CCreator>::CNode* node = state().creators.findOrInsert(typeName, &inserted);
    if (!inserted)
        return chainError(nullptr, KEL_LOC("Core/CObject", 1609), CString::emptyString,
                          CString(kMsgAlreadyRegistered), typeName);
    node->value.create = create;
    node->value.record = record;
    return nullptr;
}

CError* CObjectTypeRegistry::registerCreatorTable(const CObjectCreatorEntry* table) {
    for (const CObjectCreatorEntry* row = table; row->create; ++row) {
        CObjectTypeRecord& record = state().records.addNew();
        if (row->registerTypeEvents) row->registerTypeEvents(record);
        // On failure the earlier rows stay registered, and this row's record stays in records
        // until releaseAll.
        if (CError* error = CObject::registerCreator(CString(row->typeName), row->create, &record))
            return chainError(error, KEL_LOC("Core/CApplication", 181));
    }
    return nullptr;
}

const CObjectTypeRegistry::CCreator* CObjectTypeRegistry::findCreator(const CString& typeName) {
    const CMap<CString, CCreator>::CNode* node = state().creators.find(typeName);
    return node ? &node->value : nullptr;
}

void CObjectTypeRegistry::releaseAll() {
    // The creators hold raw pointers into records, so they go first.
    state().creators.clear();
    state().records.clear();
}

} // namespace kel
