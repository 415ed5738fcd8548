// The product's version history as a dynamic list ("ui:dynlist-whats-new"), read from the release
// objects "whatsnew…" of the shared definition tree: per release a bold heading with version and
// date, then one bulleted line per change, with a rule between releases. Keeps no item states.
// Main thread only.
#pragma once

#include "UI/Binding/CDynListObject.h"

namespace kel {

class CDynListWhatsNew : public CDynListObject {
public:
    CDynListWhatsNew() = default;

    // Every list id gives the same items; the array is emptied first. [main thread]
    void getItems(int32_t listId, CStringArray& out) override;
    // The items of the releases below root (the shared tree's root in getItems). [main thread]
    static void collectReleases(CObject* root, CStringArray& out);
};

} // namespace kel
