/*
 * Fills a fixed table of fonts from an object's style children and picks one for a bold, italic or
 * superscript request. The table is built once the base class step of initChilds has succeeded,
 * and variant then only reads it. The object owns the fonts in the slots and deletes them.
 */
#include "Other/CFontObject.h"

#include "Core/Objects/CObjectTypeRecord.h"
#include "Other/CFont.h"

#define KEL_SOURCE "UI/Resources/CFontObject"

namespace kel {

namespace {
const char* const kMsgUnknownStyle =
    "@kelstr_CFontObject_initChilds_UnknownFontStyle Unknown font style '%1'.";
// The position in this list is the slot index, so the order must agree with kRegular, kSuperscript
// and the literals in variant.
const char* const kStyles[CFontObject::kVariantCount] = {"bold", "bold-italic", "italic", "regular",
                                                         "superscript"};
} // namespace

CFontObject::~CFontObject() {
    for (CFont* f : m_variants) delete f;
}

void CFontObject::registerTypeEvents(CObjectTypeRecord& record) {
    CObject::registerTypeEvents(record);
}

CFont* CFontObject::variant(bool bold, bool italic, bool superscript) const {
    const int32_t index = superscript ? kSuperscript : bold ? (italic ? 1 : 0) : italic ? 2 : kRegular;
    if (CFont* f = variantAt(index)) return f;
    return variantAt(kRegular);
}

CError* CFontObject::initChilds() {
    if (CError* e = CObject::initChilds()) return chainError(e, KEL_LOC(KEL_SOURCE, 11), getFullName());
    while (m_variants.count() > kVariantCount) {
        delete m_variants.last();
        m_variants.setCount(m_variants.count() - 1);
    }
    while (m_variants.count() < kVariantCount) m_variants.add(nullptr);

    for (CObject* child : children()) {
        if (!child->getAttrBool("is-font-style")) continue;
        // Children of the same name are numbered ("bold#1"); the style is the name before it, so
        // that a later child of a style replaces the earlier one.
        CString style = child->getShortName();
        const int32_t mark = style.find("#");
        // "bold#1" has its mark at 4, which leaves "bold".
        if (mark >= 0) style = CString::substring(style, 0, mark);
        int32_t index = -1;
        for (int32_t i = 0; i < kVariantCount; ++i)
            if (style == kStyles[i]) index = i;
        if (index < 0)
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, 56), getFullName(), CString(kMsgUnknownStyle),
                              style);
        CFont* font = new CFont();
        // The slot takes the new font before the load, so after a failed load the destructor still
        // frees it.
        delete m_variants[index];
        m_variants[index] = font;
        if (CError* e = font->loadFromResource(child->getAttrString("file")))
            return chainError(e, KEL_LOC(KEL_SOURCE, 62), getFullName());
    }
    return nullptr;
}

} // namespace kel
