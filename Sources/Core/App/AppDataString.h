// Text items of the application-data stores: one serial string stored under the tag 'dstr'.
// Preferences that are plain texts (shared attributes, names, choices) go through these two.
// Any thread but the render thread, as the stores themselves.
#pragma once

#include "Core/App/CAppData.h"
#include "Core/Base/CString.h"

namespace kel {

// The item's text, or defaultText when the store has no such item; an item that exists but does
// not hold a readable string gives the empty text. Reports no error. [any thread, not audio]
CString readAppDataString(CAppData& store, const CString& itemName, const CString& defaultText);
// Stores text as the item, notifying the item's listeners with sender. A store that cannot write
// keeps its old value and notifies nobody; the failure is dropped. mode as CAppData::setData's.
// [any thread, not audio]
void writeAppDataString(CAppData& store, const CString& itemName, const CString& text, const void* sender,
                        CAppData::CWriteMode mode = CAppData::kWriteNow);

} // namespace kel
