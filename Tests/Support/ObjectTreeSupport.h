// Building small object trees by hand in benchmarks and tests: errors are dropped, since a set-up
// that fails shows up as a missing object at the first use. Gtest-free, so benchmarks include it.
// [main thread]
#pragma once

#include "Core/Base/CError.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CObject.h"

namespace kel::test {

// Adds a child of type tag named name under parent (not initialised); null when that fails.
inline CObject* addChild(CObject* parent, const char* tag, const char* name) {
    CObject* child = nullptr;
    CError::destroy(parent->addChild(child, CString(tag), CString(name), false));
    return child;
}

// Sets an attribute of o from text.
inline void setAttrText(CObject* o, const char* name, const char* value) {
    CError::destroy(o->setAttr(CString(name), CString(value), false));
}

} // namespace kel::test
