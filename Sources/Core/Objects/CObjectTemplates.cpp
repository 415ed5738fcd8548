// Run-time templates: holders found by name (the nearest definition wins, the shared tree's serve
// as the last resort), and the walk of a stored definition node that applies a template's
// attributes in init and builds its children in createChilds.
//
// A node body, all integers little-endian: kind (u8); kind 0, an object node: attribute count
// (u16), per attribute the text indices of name and value (u16 each), child count (u16), then
// the child records, each tag (u16), name (u16) and a body; any other kind, a template node:
// template type (u16 text index), record length (i32) and the stored record.
#include "Core/Objects/CObject.h"

#include "Core/Objects/CObjectTemplateRecord.h"

namespace kel {

namespace {
const char* const kMsgCorrupt = "@kelstr_CObject_applyNodeBody_Corrupt Definition record is damaged.";

// Definitions nest a few dozen levels; deeper nesting can only come from damaged data and would
// exhaust the stack.
constexpr int32_t kMaxNodeDepth = 512;
thread_local int32_t t_nodeDepth = 0;

struct CDepthGuard {
    CDepthGuard() { ++t_nodeDepth; }
    ~CDepthGuard() { --t_nodeDepth; }
};
} // namespace

CObject* CObject::findTemplate(const CString& name) const {
    for (const CObject* o = this; o; o = o->m_parent) {
        if (const auto* entry = o->m_templates.find(name)) return entry->value;
    }
    if (s_sharedRoot) {
        if (const auto* entry = s_sharedRoot->m_templates.find(name)) return entry->value;
    }
    return nullptr;
}

void CObject::setTemplateRecord(CObjectTemplateRecord* record) {
    if (record == m_templateRecord) return;
    poolDelete(m_templateRecord);
    m_templateRecord = record;
}

void CObject::registerTemplate(CObject* holder) {
    if (!holder || !holder->m_templateRecord) return;
    m_templates.findOrInsert(holder->getShortName())->value = holder;
}

CError* CObject::applySourceTemplate(bool attributesOnly) {
    const CObjectTemplateRecord* record = m_sourceTemplate->m_templateRecord;
    if (!record || !record->textTable()) return nullptr;
    CObjectNodeReader reader(record->record(), record->recordLength());
    uint16_t tag = 0, name = 0;
    if (!reader.u16(tag) || !reader.u16(name) || reader.remaining() < 1)
        return chainError(nullptr, KEL_LOC("Core/CObject", 900), getFullName(), CString(kMsgCorrupt));
    // A template whose root is itself a template node has no attributes or children to give.
    if (*reader.current() != 0) return nullptr;
    return applyNodeBody(reader, *record->textTable(), record->isBorrowed(), false, attributesOnly,
                         !attributesOnly);
}

CError* CObject::applyNodeBody(CObjectNodeReader& reader, CObjectTextTable& texts, bool borrowed,
                               bool runInit, bool attributesOnly, bool childrenOnly) {
    const CDepthGuard depth;
    auto corrupt = [this]() {
        return chainError(nullptr, KEL_LOC("Core/CObject", 900), getFullName(), CString(kMsgCorrupt));
    };
    if (t_nodeDepth > kMaxNodeDepth) return corrupt();

    uint8_t kind = 0;
    if (!reader.u8(kind)) return corrupt();

    if (kind != 0) {
        uint16_t typeIndex = 0;
        int32_t length = 0;
        if (!reader.u16(typeIndex) || !reader.i32(length) || length < 0 || length > reader.remaining())
            return corrupt();
        const CString* type = texts.text(typeIndex);
        if (!type) return corrupt();
        CObjectTemplateRecord* record = poolNew<CObjectTemplateRecord>(&texts);
        if (!record) storageExhausted(sizeof(CObjectTemplateRecord));
        if (borrowed) {
            record->borrowRecord(reader.current(), length);
        } else if (!record->copyRecord(reader.current(), length)) {
            storageExhausted(size_t(length));
        }
        record->setTemplateType(*type);
        setTemplateRecord(record);
        reader.skip(length);
        if (CError* error = createChilds())
            return chainError(error, KEL_LOC("Core/CObject", 911), getFullName());
        if (CError* error = initChilds())
            return chainError(error, KEL_LOC("Core/CObject", 912), getFullName());
        m_initState = 4;
        return nullptr;
    }

    uint16_t attributeCount = 0;
    if (!reader.u16(attributeCount)) return corrupt();
    for (uint16_t a = 0; a < attributeCount; ++a) {
        uint16_t nameIndex = 0, valueIndex = 0;
        if (!reader.u16(nameIndex) || !reader.u16(valueIndex)) return corrupt();
        if (childrenOnly) continue;
        const CString* name = texts.text(nameIndex);
        const CString* value = texts.text(valueIndex);
        if (!name || !value) return corrupt();
        // Empty values and "false" are the defaults: they are not set.
        if (value->isEmpty() || value->equals("false")) continue;
        if (CError* error = setAttr(*name, *value, false))
            return chainError(error, KEL_LOC("Core/CObject", 949), getFullName());
    }

    if (runInit) {
        if (CError* error = init()) return chainError(error, KEL_LOC("Core/CObject", 955), getFullName());
        if (CError* error = createChilds())
            return chainError(error, KEL_LOC("Core/CObject", 956), getFullName());
    }

    if (!attributesOnly) {
        uint16_t childCount = 0;
        if (!reader.u16(childCount)) return corrupt();
        for (uint16_t c = 0; c < childCount; ++c) {
            uint16_t tagIndex = 0, nameIndex = 0;
            if (!reader.u16(tagIndex) || !reader.u16(nameIndex)) return corrupt();
            const CString* tag = texts.text(tagIndex);
            const CString* name = texts.text(nameIndex);
            if (!tag || !name) return corrupt();
            CObject* child = nullptr;
            if (CError* error = addChild(child, *tag, *name, false))
                return chainError(error, KEL_LOC("Core/CObject", 983), getFullName());
            if (CError* error = child->applyNodeBody(reader, texts, borrowed, true, false, false)) {
                child->destroy();
                return chainError(error, KEL_LOC("Core/CObject", 987), getFullName());
            }
            if (child->m_templateRecord) registerTemplate(child);
        }
    }

    if (runInit) {
        if (CError* error = initChilds())
            return chainError(error, KEL_LOC("Core/CObject", 1009), getFullName());
        m_initState = 4;
    }
    return nullptr;
}

} // namespace kel
