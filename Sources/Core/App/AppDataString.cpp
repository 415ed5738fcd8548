/*
 * Packs a text into a byte block as one serial string and unpacks it again, destroying any error
 * on the way instead of returning it.
 */
#include "Core/App/AppDataString.h"

#include "Core/App/CAppData.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CError.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"

namespace kel {

CString readAppDataString(CAppData& store, const CString& itemName, const CString& defaultText) {
    CByteBuffer bytes;
    store.getData(itemName, bytes, CAppData::kTagString, false);
    // A damaged or differently tagged file with no readable fallback also leaves the block empty,
    // so it gives defaultText too.
    if (bytes.size() == 0) return defaultText;
    CMemoryReader reader(bytes.data(), bytes.size());
    CString text;
    if (CError* error = reader.readString(text)) {
        CError::destroy(error);
        return CString::emptyString;
    }
    return text;
}

void writeAppDataString(CAppData& store, const CString& itemName, const CString& text, const void* sender,
                        CAppData::CWriteMode mode) {
    CWriteSeqBuffer buffer;
    // Serialising comes before the store is touched, so a failure here leaves the old item in
    // place.
    if (CError* error = buffer.writeString(text)) {
        CError::destroy(error);
        return;
    }
    CByteBuffer bytes;
    buffer.moveTo(bytes);
    CError::destroy(store.setData(itemName, bytes, sender, CAppData::kTagString, mode));
}

} // namespace kel
