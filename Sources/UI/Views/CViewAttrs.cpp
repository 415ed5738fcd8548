// CView: the view's own attributes (colour prefix, debug overlay, image set and range, animated
// gradient), the events that keep its colours current, the hover refresh after a visibility
// change, and the debug listing of a subtree. Main thread only.
#include "Core/Base/CError.h"
#include "Core/Base/KelLog.h"
#include "Other/CImageSetObject.h"
#include "UI/Colors/CViewColorTable.h"
#include "UI/Views/CView.h"
#include "UI/Views/CWindowRenderer.h"
#include "UI/Views/CWindowSharedData.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#define KEL_SOURCE "UI/CViewAttrs"

namespace kel {

namespace {

// One dump line: formatted into 1,024 bytes (a longer line is cut) and logged.
void dumpLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void dumpLine(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // The finished text goes in as an argument and not as the format, so a percent sign in an
    // attribute value such as "50%" is printed as it stands.
    logLine("%s", line);
}

// A text as 8-bit characters (the low byte of each).
CString narrow(const CString& text) {
    return CString::initNarrowCopy(text);
}

} // namespace

// A table marked as shared is left alone, since a new prefix would recolour the other views
// drawing with it. Otherwise the text becomes the prefix; a value without a text form clears it.
CError* CView::attrColor(CAttrValue& value) {
    if (m_isColorTableShared || !m_colorTable) return nullptr;
    const CString* text = value.readText();
    m_colorTable->setPrefix(text ? *text : CString());
    invalidate();
    return nullptr;
}

// A value with no boolean form counts as off, and an unchanged state asks for no redraw.
CError* CView::attrDebugArea(CAttrValue& value) {
    bool on = false;
    if (!value.readBool(on)) on = false;
    if (on == m_isDebugArea) return nullptr;
    m_isDebugArea = on;
    invalidate();
    return nullptr;
}

CError* CView::attrImageSet(CAttrValue& value) {
    (void)value;
    // The object is looked up through the attribute's name, not through the value passed in. A
    // failed lookup returns before the assignment and keeps the old image set; a lookup that gives
    // no object and no error clears it.
    CImageSetObject* object = nullptr;
    KEL_TRY_IN(findObjectByAttr(object, CString("image-set"), false), getFullName());
    m_imageSet = object ? object->imageSet() : nullptr;
    invalidate();
    return nullptr;
}

CError* CView::attrImageSetRange(CAttrValue& value) {
    (void)value;
    KEL_TRY_IN(updateCompactSize(), getFullName());
    invalidate();
    return nullptr;
}

// Switching on stores the start time from which onGradientTimer computes the phase, and sets the
// render reason that makes onTimer call it. Switching off changes just the flag: the next
// onGradientTimer puts the position back to 0 and then drops the reason. Dropping the reason here
// would freeze the gradient where it stood.
CError* CView::attrIsGradientAnimated(CAttrValue& value) {
    bool on = false;
    if (!value.readBool(on)) {
        if (!m_isGradientAnimated) return nullptr;
        m_isGradientAnimated = false;
    } else {
        if (on == m_isGradientAnimated) return nullptr;
        m_isGradientAnimated = on;
        if (on) {
            m_gradientStartTime = getTime();
            setRenderReason(kRenderForGradient, true);
        }
    }
    // The whole subtree follows: each child's own handler passes it on.
    for (CObject* child : children()) {
        // Children get the resolved flag as 1 or 0, so a value with no boolean form reaches them
        // as 0.
        if (!dynamic_cast<CView*>(child)) continue;
        KEL_TRY_IN(child->setAttrInt(CString("is-gradient-animated"), m_isGradientAnimated ? 1 : 0, true),
                   getFullName());
    }
    return nullptr;
}

CError* CView::onDynamicPaletteUpdated() {
    if (m_colorTable) m_colorTable->markChanged();
    invalidate();
    return nullptr;
}

CError* CView::onGradientTimer() {
    if (m_isGradientAnimated) {
        const double t = getTime() - m_gradientStartTime;
        // A sine wave moved into the range 0 to 1. The shift by a quarter turn makes it start at
        // the bottom: at t = 0 the sine is -1 and the position 0; at t of about 0.49 the sine is 1
        // and the position 1.
        const double position = 0.5 + 0.5 * std::sin(t * 6.366197723675814 - 1.5707963267948966);
        if (m_colorTable) {
            const double old = m_colorTable->gradientPosition();
            // The bound grows with the two positions, 2.2e-16 being the relative precision of a
            // double, so a step that moves nothing does not mark the table as changed.
            if (std::fabs(position - old) > (std::fabs(position) + std::fabs(old)) * 2.2204461e-16) {
                m_colorTable->setGradientPosition(position);
                m_colorTable->markChanged();
            }
        }
    } else {
        // The closing step after the animation was switched off: the table goes back to position 0
        // and the reason is removed, so onTimer stops coming here.
        if (m_colorTable && m_colorTable->gradientPosition() != 0.0) {
            m_colorTable->setGradientPosition(0.0);
            m_colorTable->markChanged();
        }
        setRenderReason(kRenderForGradient, false);
    }
    invalidate();
    return nullptr;
}

CError* CView::onTimer() {
    // The morph step may run commands that destroy the view: the gradient goes first.
    const bool gradient = hasRenderReason(kRenderForGradient);
    CError* first = gradient ? onGradientTimer() : nullptr;
    // A gradient alone must not run the state layer's step: an idle state record would run its
    // "state-ready" commands at every frame.
    if (hasRenderReason(kRenderForMorph) || !gradient) {
        // The view may be gone after this call, so the rest of the function touches locals alone.
        // If both steps fail, the gradient's error is returned and this one is released.
        CError* error = CViewBaseState::onTimer();
        if (!first) return error;
        CError::destroy(error);
    }
    return first;
}

CError* CView::refreshHover() {
    // Layout runs first so that the hit test sees the rectangles as they are after the change. If
    // another view or none is found, the current hover is left as it is.
    KEL_TRY_IN(updateLayout(), getFullName());
    if (!m_windowSharedData) return nullptr;
    CView* under = m_windowSharedData->findViewAtPoint(getWindow(), false, false);
    if (under != this) return nullptr;
    KEL_TRY_IN(m_windowSharedData->setHoverView(this), getFullName());
    return nullptr;
}

// ================================================================================================
// Dump

CError* CView::dump(CObject* target, int32_t depth, const CStringArray* extraLines) {
    return dumpObject(target ? target : this, depth, extraLines);
}

// Lists the subtree depth first. At depth 0 the object prints its own tags; deeper down the parent
// prints them around the call, so a nested call yields just the inside. An error in a child ends
// the listing without the closing tags.
CError* CView::dumpObject(CObject* target, int32_t depth, const CStringArray* extraLines) {
    const CString tag = narrow(target->tag());
    if (depth == 0) dumpLine("<%s> // %s", tag.narrowData(), narrow(target->getFullName()).narrowData());
    char indent[1024];
    // Four blanks for each level, so 4 at depth 0 and 12 at depth 2, capped at 1,023 to leave room
    // for the final zero.
    const int32_t blanks = std::min<int32_t>(4 * (depth + 1), int32_t(sizeof indent) - 1);
    for (int32_t i = 0; i < blanks; ++i) indent[i] = ' ';
    indent[blanks] = 0;
    if (extraLines)
        for (int32_t i = 0; i < extraLines->count(); ++i)
            dumpLine("%s%s", indent, narrow((*extraLines)[i]).narrowData());
    if (auto* view = dynamic_cast<CView*>(target))
        if (view->area()) view->area()->dumpPlacement(CString(indent));
    for (auto& node : target->attributes()) {
        const CString* text = node.value.readText();
        dumpLine("%s%s=\"%s\"", indent, narrow(node.key).narrowData(),
                 text ? narrow(*text).narrowData() : "");
    }
    for (CObject* child : target->children()) {
        const CString childTag = narrow(child->tag());
        dumpLine("%s<%s>    ", indent, childTag.narrowData());
        CError* error = nullptr;
        // A child view is listed through its own dump, where a null target stands for the child
        // itself; other objects have no such method and are walked from here.
        if (auto* childView = dynamic_cast<CView*>(child))
            error = childView->dump(nullptr, depth + 1, nullptr);
        else
            error = dumpObject(child, depth + 1, nullptr);
        if (error) return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__), getFullName());
        dumpLine("%s</%s>    ", indent, childTag.narrowData());
    }
    if (depth == 0) dumpLine("</%s>", tag.narrowData());
    return nullptr;
}

} // namespace kel
