// "imageset": an object of the shared tree that loads one image set from the resource or file
// named by its attribute "file" and keeps it for the editor's views, which find pictures by the
// set's object path and a range name (findImage). Main thread; the set is read-only once the
// shared tree is built.
#pragma once

#include "Core/Objects/CObject.h"

namespace kel {

class CAttrValue;
class CImage;
class CImageSet;

class CImageSetObject : public CObject {
public:
    CImageSetObject() = default;
    // Destroys the set. [main thread]
    ~CImageSetObject() override;

    // Handler of "file": loads a new set from the named resource or file and replaces the old one
    // on success; on failure keeps the old one and returns the error. Nothing on a read-only
    // object or for an empty name. [main thread]
    virtual CError* attrFile(CAttrValue& value);

    // The image of a range's first number in the set at a path from the shared root; null when
    // there is no such set or entry, except that with fallBack a set with images gives its first
    // one (entry 0, or the lowest-numbered image when entry 0 is empty). [main thread]
    static CImage* findImage(const CString& setPath, const CString& rangeName, bool fallBack);

    // CObject's handlers and the attribute "file". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    CImageSet* imageSet() const { return m_imageSet; } // [any thread]

private:
    CImageSet* m_imageSet = nullptr;
};

} // namespace kel
