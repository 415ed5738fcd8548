/*
 * Keeps tab group membership in a value list object that is found by path, so nothing is stored
 * here between calls. join works out the path and hands it back in listPath; leave and neighbour
 * need that same path and do nothing when it is empty. The list holds full names, not pointers,
 * and neighbour turns a name into a view only while it searches.
 */
#include "UI/Text/TabGroup.h"

#include "Core/Base/CError.h"
#include "Core/Base/CStringArray.h"
#include "Core/Base/ErrorSink.h"
#include "UI/Binding/CValueList.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewArea.h"

#define KEL_SOURCE "UI/TabGroup"

namespace kel::tabgroup {

namespace {

// A view without a root view stands in as the root itself, so join still has an object to look
// under.
CObject* listRoot(CView& view) {
    return view.rootView() ? static_cast<CObject*>(view.rootView()) : static_cast<CObject*>(&view);
}
} // namespace

CError* join(CView& view, const CString& group, CString& listPath) {
    listPath = CString();
    if (group.isEmpty()) return nullptr;
    CString name = group;
    // The group "a.b#1" gives the path ".tab-group-value-list-a--b--1".
    name.replaceAll(".", "--");
    name.replaceAll("#", "--");
    listPath = CString(".tab-group-value-list-");
    listPath.append(name);
    CObject* root = listRoot(view);
    auto* list = dynamic_cast<CValueList*>(root->findObject(listPath));
    if (!list) {
        CObject* made = nullptr;
        // The leading dot belongs to the lookup path only, so the child is created under the name
        // without it.
        KEL_TRY_IN(root->createChild(made, view.getAttrString("value-list-manual-tag"),
                                     CString::substring(listPath, 1), true, nullptr),
                   view.getFullName());
        list = dynamic_cast<CValueList*>(made);
        if (!list)
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), view.getFullName(),
                              CString("@kelstr_CTextView_init_FailTabGroupValueList Unable to create tab "
                                      "group value list"));
    }
    // The titles are copied, extended and written back as a whole through setValues.
    CStringArray names = list->titles();
    names.add(view.getFullName());
    KEL_TRY_IN(list->setValues(names), view.getFullName());
    return nullptr;
}

void leave(CView& view, const CString& listPath) {
    if (listPath.isEmpty() || !view.rootView()) return;
    auto* list = dynamic_cast<CValueList*>(view.rootView()->findObject(listPath));
    if (!list) return;
    CStringArray names = list->titles();
    const int32_t at = names.indexOf(view.getFullName());
    if (at < 0) return;
    names.removeAt(at);
    logAndDrop(list->setValues(names));
}

CView* neighbour(CView& member, const CString& listPath, bool backward, const CView* skip) {
    if (listPath.isEmpty() || !member.rootView()) return nullptr;
    auto* list = dynamic_cast<CValueList*>(member.rootView()->findObject(listPath));
    if (!list || list->titles().count() < 2) return nullptr;
    const CStringArray& names = list->titles();
    const int32_t count = names.count();
    int32_t index = names.indexOf(member.getFullName());
    if (index < 0) return nullptr;
    // The bound ends the search when no member qualifies.
    for (int32_t step = 0; step < 2 * count; ++step) {
        // With three names, going backward from 0 leads to 2, and forward from 2 to 0.
        index = backward ? (index == 0 ? count - 1 : index - 1) : (index + 1 == count ? 0 : index + 1);
        // A name that finds no view is passed over, and the search goes on.
        auto* candidate = dynamic_cast<CView*>(member.findObject(names[index]));
        if (!candidate || candidate == skip || candidate == &member || !candidate->area() ||
            !candidate->area()->isEffectivelyVisible())
            continue;
        bool disabled = false;
        // A disabled placement parent at any level rules the candidate out too.
        for (const CViewBasePlacement* v = candidate; v && !disabled; v = v->placementParent())
            disabled = v->isDisabled();
        if (!disabled) return candidate;
    }
    return nullptr;
}

} // namespace kel::tabgroup
