/*
 * Sets up and tears down what a view shares with the rest of its window: the colour table, the
 * sector map and the pointers to root, parent and shared data. The view without a placement parent
 * is the root; it alone creates a sector map, binds the palette and starts the layout, and other
 * views reach its map and table through m_rootView. The root, and the owner of a shared colour
 * table, must therefore have their tables before the views that depend on them run init. Teardown
 * is split: detachFromParent drops the map entry and an owned colour table, the destructor frees
 * the rest.
 */
#include "UI/Views/CView.h"

#include "Core/Base/CStringArray.h"
#include "UI/Colors/CDynamicPalette.h"
#include "UI/Colors/CViewColorTable.h"
#include "UI/Views/CSectorMap.h"
#include "UI/Views/CWindowRenderer.h"
#include "UI/Views/CWindowSharedData.h"

#define KEL_SOURCE "UI/CView"

namespace kel {

namespace {

const char* const kMsgNoSharedColor = "@kelstr_CView_init_NoSharedColor Unable to find shared color.";
const char* const kViewMsgNoRootView = "@kelstr_CView_init_NoRootView Unable to find root view.";
const char* const kMsgNoSectorMap = "@kelstr_CView_init_NoSectorMap Unable to find sector map.";
const char* const kMsgOutOfMemory = "@kelstr_CView_init_OutOfMemory Out of memory for the %1.";

// Bit mask of allocations that init must treat as failed, tested against kFailSectorMap and
// kFailColorTable. It is shared by all views and stays in force until it is set again, so a test
// has to put it back to 0.
uint32_t s_allocFaults = 0;

} // namespace

void CView::setAllocFaultsForTest(uint32_t faults) {
    s_allocFaults = faults;
}

// The colour table is not freed here: detachFromParent deletes it if the view owns it, and a
// borrowed one belongs to another view. The rectangles are deleted from the last to the first, and
// the list is then emptied so that it holds no dead pointers.
CView::~CView() {
    poolDelete(m_localPopupWindow);
    m_localPopupWindow = nullptr;
    for (int32_t i = m_drawRects.count() - 1; i >= 0; --i) poolDelete(m_drawRects[i]);
    m_drawRects.setCount(0);
    poolDelete(m_sectorMap);
    m_sectorMap = nullptr;
}

// The casts in the handlers are unchecked, so the record must belong to CView or a class derived
// from it. Handlers that need details of the event, such as a popup's result or dropped files, use
// the variant with a parameter map; the others get the object alone.
void CView::registerTypeEvents(CObjectTypeRecord& record) {
    CViewBaseCtlEvents::registerTypeEvents(record);
    record.setAttrHandler("color", [](CObject* object, CAttrValue& value) {
        return handlerResult(static_cast<CView*>(object)->attrColor(value), KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setAttrHandler("debug-area", [](CObject* object, CAttrValue& value) {
        return handlerResult(static_cast<CView*>(object)->attrDebugArea(value),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setAttrHandler("image-set", [](CObject* object, CAttrValue& value) {
        return handlerResult(static_cast<CView*>(object)->attrImageSet(value), KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setAttrHandler("image-set-range", [](CObject* object, CAttrValue& value) {
        return handlerResult(static_cast<CView*>(object)->attrImageSetRange(value),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setAttrHandler("is-gradient-animated", [](CObject* object, CAttrValue& value) {
        return handlerResult(static_cast<CView*>(object)->attrIsGradientAnimated(value),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventHandler("dynamic-palette-updated", [](CObject* object) {
        return handlerResult(static_cast<CView*>(object)->onDynamicPaletteUpdated(),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventHandler("gradient-timer", [](CObject* object) {
        return handlerResult(static_cast<CView*>(object)->onGradientTimer(), KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventParamHandler("popup-toggle", [](CObject* object, CAttrMap& parameters) {
        return handlerResult(static_cast<CView*>(object)->onPopupToggle(parameters),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventParamHandler("popup-created", [](CObject* object, CAttrMap& parameters) {
        return handlerResult(static_cast<CView*>(object)->onPopupCreated(parameters),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventParamHandler("popup-result", [](CObject* object, CAttrMap& parameters) {
        return handlerResult(static_cast<CView*>(object)->onPopupResult(parameters),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventHandler("popup-closed", [](CObject* object) {
        return handlerResult(static_cast<CView*>(object)->onPopupClosed(), KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventHandler("close-window", [](CObject* object) {
        return handlerResult(static_cast<CView*>(object)->onCloseWindow(), KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventHandler("minimize-window", [](CObject* object) {
        return handlerResult(static_cast<CView*>(object)->onMinimizeWindow(), KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventParamHandler("pre-close-window", [](CObject* object, CAttrMap& parameters) {
        return handlerResult(static_cast<CView*>(object)->onPreCloseWindow(parameters),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventParamHandler("drop-files", [](CObject* object, CAttrMap& parameters) {
        return handlerResult(static_cast<CView*>(object)->onDropFiles(parameters),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
    record.setEventHandler("request-view-area-updates", [](CObject* object) {
        return handlerResult(static_cast<CView*>(object)->onRequestViewAreaUpdates(),
                             KEL_LOC(KEL_SOURCE, __LINE__));
    });
}

// ================================================================================================
// Lifecycle

CError* CView::init() {
    // The steps build on each other: the shared data is needed by the sector map, the colour table
    // by the disabled names and the palette, and the root pointer by initColorTable. An error
    // returns at once and leaves the earlier steps in place for detachFromParent and the
    // destructor to clean up.
    KEL_TRY_IN(CViewBaseCtlEvents::init(), getFullName());
    const bool isRoot = placementParent() == nullptr;

    if (isRoot) {
        // The new map is allocated before the old one is deleted, so a failed allocation on a
        // repeated init leaves the view with the map it had.
        CSectorMap* map = (s_allocFaults & kFailSectorMap) ? nullptr : poolNew<CSectorMap>();
        if (!map)
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), CString(kMsgOutOfMemory),
                              CString("sector map"));
        poolDelete(m_sectorMap);
        m_sectorMap = map;
    }

    KEL_TRY_IN(findObjectChecked(m_windowSharedData, CString("ui.window-shared-data")), getFullName());
    if (isRoot) m_sectorMap->setImagePool(m_windowSharedData);

    m_isAutoRatioX = getAttrBool("is-auto-ratio-x");
    m_isAutoRatioY = getAttrBool("is-auto-ratio-y");
    m_isDebugArea = false;

    const CString sharedColor(getAttrString("shared-color"));
    // The root does not share, whatever its attribute says, because the other tables are linked to
    // the root's own table.
    if (!isRoot && !sharedColor.isEmpty()) {
        // A view named here that has no table yet cannot be shared: the definitions only name the
        // parent, which always has one.
        auto* owner = dynamic_cast<CView*>(findObject(sharedColor));
        if (!owner || !owner->m_colorTable)
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                              CString(kMsgNoSharedColor));
        // Only the pointer is borrowed. m_isColorTableShared records this, so that
        // detachFromParent does not delete the owner's table and init does not set it up a second
        // time. The owner must outlive this view's use of the table.
        m_colorTable = owner->m_colorTable;
        m_isColorTableShared = true;
    } else if (!m_colorTable || m_isColorTableShared) {
        // Reached when the view has no table or its present one is borrowed from an earlier init.
        // A table the view already owns is kept and merely set up again below.
        CViewColorTable* table = (s_allocFaults & kFailColorTable) ? nullptr : poolNew<CViewColorTable>();
        if (!table)
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), CString(kMsgOutOfMemory),
                              CString("color table"));
        m_colorTable = table;
        m_isColorTableShared = false;
    }

    const CString disabledColor(getAttrString("disabled-color"));
    // The one attribute gives both names. They go into the table itself, so on a borrowed table
    // the setting also holds for the owner and the other views that share it.
    if (!disabledColor.isEmpty()) m_colorTable->setDisabledNames(disabledColor, disabledColor);

    // Must come before initColorTable, which reads the root's colour table through this pointer. A
    // placement root that is not a CView fails the cast and ends init.
    m_rootView = dynamic_cast<CView*>(placementRoot());
    if (!m_rootView)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(), CString(kViewMsgNoRootView));

    if (isRoot) {
        CDynamicPalette* palette = nullptr;
        KEL_TRY_IN(findObjectChecked(palette, CString("ui.palette")), getFullName());
        // Only the root's table gets the palette directly; other owned tables are given the root's
        // table in initColorTable. The root also listens for palette updates, which arrive in
        // onDynamicPaletteUpdated.
        m_colorTable->setPalette(palette);
        listenObject(palette->getFullName(), CString("dynamic-palette-updated"),
                     CString("dynamic-palette-updated"));
        m_isWindowDraggable = getAttrBool("is-window-draggable");
        m_parentView = nullptr;
    } else {
        m_parentView = dynamic_cast<CView*>(parent());
        if (!m_parentView)
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), getFullName(),
                              CString(kMsgNoSectorMap));
    }

    addDrawRect();
    addDrawRect();

    // A borrowed table was already set up by its owner. Running the setup again would replace the
    // owner's root link, prefix, colour state and slot names with this view's.
    if (!m_isColorTableShared) return initColorTable();
    return nullptr;
}

CError* CView::initColorTable() {
    m_colorTable->setRootTable(m_rootView->m_colorTable);
    m_colorTable->setPrefix(CString("Panel"));
    m_colorTable->selectColorState(initialColorState());
    const CString slots(getAttrString("color-slots"));
    if (!slots.isEmpty()) {
        CStringArray pieces;
        slots.split(U'|', pieces, true, true);
        // The position of a piece is its slot number, and a single dot stands for an empty name.
        // With "Text|.|Border", slot 0 is Text, slot 1 gets an empty name and slot 2 is Border.
        // Slots beyond the last piece are not touched.
        for (int32_t i = 0; i < pieces.count(); ++i)
            m_colorTable->setSlotName(i, pieces[i].equals(".") ? CString() : pieces[i]);
    }
    return nullptr;
}

CError* CView::createChilds() {
    KEL_TRY_IN(CViewBaseCtlEvents::createChilds(), getFullName());
    // Runs after the base class has created the children, so the compact size is worked out with
    // them in place.
    KEL_TRY_IN(updateCompactSize(), getFullName());
    return nullptr;
}

CError* CView::initChilds() {
    KEL_TRY_IN(CViewBaseState::initChilds(), getFullName());
    // The root lays out the tree before it announces anything: content-ready goes to the window
    // first, then view-ready to the root's own listeners. Without a window the first event is left
    // out and view-ready is still sent.
    if (placementParent() == nullptr) {
        KEL_TRY_IN(updateLayout(), getFullName());
        if (CWindowRenderer* window = getWindow()) {
            KEL_TRY_IN(window->runEventNoArgs(CString("content-ready")), getFullName());
        }
    }
    KEL_TRY_IN(sendEventNoArgs(CString("view-ready"), false), getFullName());
    return nullptr;
}

void CView::detachFromParent() {
    // An owned table is deleted and a borrowed one only forgotten; clearing the pointer in both
    // cases keeps a second call from deleting it again. Views that borrowed this table must not
    // use it after this point.
    if (!m_isColorTableShared) poolDelete(m_colorTable);
    m_colorTable = nullptr;
    // The rectangle the map filed the view under, not the area's: the two differ when an
    // update of the area failed before the view was moved in the map.
    if (m_rootView && m_rootView->m_sectorMap) m_rootView->m_sectorMap->removeView(this, m_sectorClipRect);
    if (m_sectorMap) {
        // The records in use go back to the editor's pool, unless the shared data left first.
        const bool poolAlive =
            m_windowSharedData && findObject(CString("ui.window-shared-data")) == m_windowSharedData;
        // Comes after removeView, so a root has taken itself out of its own map before the map
        // gives up its images. The pool counts as alive only if the name still leads to the very
        // object found in init. The lookup is made before the base class detaches this view from
        // the tree.
        m_sectorMap->releaseImagePool(poolAlive);
    }
    CObject::detachFromParent();
}

// ================================================================================================
// Operations

CWindowRenderer* CView::getWindow() {
    if (!m_rootView) return nullptr;
    // The window is looked up by name at each call and not cached, so a changed or vanished window
    // is noticed. The result is null before init has found the root, when the attribute is empty,
    // or when the name leads to no object or one of another type; callers must check it.
    const CString name(m_rootView->getAttrString("window"));
    if (name.isEmpty()) return nullptr;
    return dynamic_cast<CWindowRenderer*>(findObject(name));
}

// The time comes from the window shared data, so views that use the same data read the same clock.
// Before init has found it the result is 0, not an error.
double CView::getTime() {
    return m_windowSharedData ? m_windowSharedData->getTimeStamp() : 0.0;
}

} // namespace kel
