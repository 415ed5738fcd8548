// Tab groups: the views that Tab moves the key focus between, listed by full name in a manual value
// list under the root view (".tab-group-value-list-" + the group's name, '.' and '#' turned into
// "--"), joined by each member at initialisation and left when it is detached. Shared by the text
// view and the alternative readout. Main thread only.
#pragma once

#include "Core/Base/CString.h"

namespace kel {

class CError;
class CView;

namespace tabgroup {

// Adds the view to the group's list, creating the list under the root view (from the view's
// "value-list-manual-tag" template) when it is the first member; listPath receives the list's path
// relative to the root. An empty group joins nothing and leaves listPath empty.
CError* join(CView& view, const CString& group, CString& listPath); // [main thread]

// Removes the view's name from the list; errors are logged.
void leave(CView& view, const CString& listPath); // [main thread]

// The member after (or before) member in its list, wrapping round, that is visible, enabled and
// neither member nor skip; null when there is none or the list has fewer than two names.
CView* neighbour(CView& member, const CString& listPath, bool backward, const CView* skip); // [main thread]

} // namespace tabgroup
} // namespace kel
