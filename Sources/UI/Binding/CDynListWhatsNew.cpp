#include "UI/Binding/CDynListWhatsNew.h"

namespace kel {

void CDynListWhatsNew::getItems(int32_t, CStringArray& out) {
    out.clear();
    collectReleases(CObject::sharedRoot(), out);
}

void CDynListWhatsNew::collectReleases(CObject* root, CStringArray& out) {
    if (!root) return;
    bool first = true;
    for (int32_t i = 0; i < root->children().count(); ++i) {
        CObject* release = root->children()[i];
        if (!CString::matchesWildcard(release->getShortName(), "whatsnew*")) continue;
        // Rules go between releases only, wherever the first release stands among the root's
        // children, so the list never begins with a stray rule.
        if (!first) out.addCStr("[IMG=is.button#HR:Action]");
        first = false;
        CString heading("[B]Version ");
        heading.append(release->getAttrString("version"));
        heading.append(", ");
        heading.append(release->getAttrString("date"));
        heading.append("[/B]");
        out.add(heading);
        for (int32_t g = 0; g < release->children().count(); ++g) {
            CObject* group = release->children()[g];
            for (int32_t c = 0; c < group->children().count(); ++c) {
                CString line("[IMG=is.button#DynListCircle:ListItemMarker] ");
                line.append(group->children()[c]->getAttrString("value"));
                out.add(line);
            }
        }
    }
}

} // namespace kel
