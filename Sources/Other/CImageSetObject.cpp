#include "Other/CImageSetObject.h"

#include "Core/Objects/CObjectTypeRecord.h"
#include "Other/CImage.h"
#include "Other/CImageSet.h"

#define KEL_SOURCE "UI/Resources/CImageSetObject"

namespace kel {

CImageSetObject::~CImageSetObject() {
    delete m_imageSet;
}

void CImageSetObject::registerTypeEvents(CObjectTypeRecord& record) {
    CObject::registerTypeEvents(record);
    record.setAttrHandler("file", [](CObject* o, CAttrValue& v) {
        return handlerResult(static_cast<CImageSetObject*>(o)->attrFile(v), KEL_LOC(KEL_SOURCE, 54));
    });
}

CError* CImageSetObject::attrFile(CAttrValue& value) {
    if (isReadOnly()) return nullptr;
    const CString* text = value.readText();
    if (!text || text->isEmpty()) return nullptr;
    CImageSet* set = new CImageSet();
    if (CError* e = set->loadFromResource(*text)) {
        delete set;
        return chainError(e, KEL_LOC(KEL_SOURCE, 53), getFullName());
    }
    delete m_imageSet;
    m_imageSet = set;
    return nullptr;
}

CImage* CImageSetObject::findImage(const CString& setPath, const CString& rangeName, bool fallBack) {
    CObject* root = sharedRoot();
    if (!root) return nullptr;
    auto* object = dynamic_cast<CImageSetObject*>(root->findObject(setPath));
    if (!object || !object->m_imageSet) return nullptr;
    const CImageSet& set = *object->m_imageSet;
    const int32_t number = set.findRange(rangeName);
    if (CImage* image = set.image(number)) return image;
    if (!fallBack) return nullptr;
    // The set's first image: entry 0 where the set has one. Our sets number their pictures from 1
    // and leave entry 0 empty, which would turn a missing name into no picture at all.
    for (int32_t i = 0; i < set.imageCount(); ++i)
        if (CImage* image = set.image(i)) return image;
    return nullptr;
}

} // namespace kel
