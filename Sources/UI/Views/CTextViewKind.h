// The one answer the window layer asks of a view: is it a text view? Text views alone receive
// "auto-click", keep the key focus where it is on a right press, and move the focus along their
// tab groups. Text view classes derive from this marker; every other view answers no.
// Main thread only.
#pragma once

#include "Core/Objects/CObject.h"

namespace kel {

class CTextViewKind {
public:
    virtual ~CTextViewKind() = default;
};

// Whether the object is a text view; false for null. [main thread]
inline bool isTextView(const CObject* object) {
    return dynamic_cast<const CTextViewKind*>(object) != nullptr;
}

} // namespace kel
