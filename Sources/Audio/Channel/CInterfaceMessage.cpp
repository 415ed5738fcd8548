/*
 * Turns message fields into little-endian bytes and back, and assembles whole messages in a
 * buffer. The field writer and reader keep the first error and skip the fields after it, so a
 * layout can run through without checks and the caller collects the error once at the end. The
 * message writer puts the name first, then the fields, remembers a failure reported to check, and
 * hands the bytes over in finish.
 */
#include "Audio/Channel/CInterfaceMessage.h"

#include "Audio/Params/AudioStreamValues.h"
#include "Core/Base/ByteOrder.h"
#include "Core/Base/CError.h"
#include "Core/Base/StorageFailure.h"

#include <cstring>

#define KEL_SOURCE "Other/CInterfaceMessage"

namespace kel {

// --- Reader --------------------------------------------------------------------------------------

void CInterfaceMessageReader::point(const void* data, int32_t size, int32_t position) {
    m_data = static_cast<const uint8_t*>(data);
    // Set before the position, which is clamped against it. Null data counts as size 0, so the
    // position becomes 0 too; position 12 over 10 bytes becomes 10.
    m_size = size < 0 || !data ? 0 : size;
    m_position = position < 0 ? 0 : (position > m_size ? m_size : position);
}

CError* CInterfaceMessageReader::readInt(int32_t& out) {
    uint8_t bytes[4];
    // On a failed read out keeps its earlier value.
    if (CError* error = read(bytes, 4)) return error;
    out = int32_t(loadLE32(bytes));
    return nullptr;
}

// --- Fields ------------------------------------------------------------------------------------

CFirstFieldError::~CFirstFieldError() {
    CError::destroy(m_error);
}

CError* CFirstFieldError::takeError() {
    CError* error = m_error;
    // Clearing the member passes ownership to the caller; otherwise the destructor would destroy
    // the same error again.
    m_error = nullptr;
    return error;
}

// Takes ownership of error in either case. A null result, meaning success, leaves the state
// unchanged.
void CFirstFieldError::keep(CError* error) {
    if (m_error)
        CError::destroy(error);
    else
        m_error = error;
}

// --- Fields out ----------------------------------------------------------------------------------

void CMessageFieldWriter::put(int32_t value) {
    if (m_error) return;
    uint8_t bytes[4];
    storeLE32(bytes, uint32_t(value));
    keep(m_stream.write(bytes, 4));
}

void CMessageFieldWriter::put(double value) {
    if (m_error) return;
    uint8_t bytes[8];
    storeLEDouble(bytes, value);
    keep(m_stream.write(bytes, 8));
}

void CMessageFieldWriter::put(bool value) {
    put(int32_t(value ? 1 : 0));
}

void CMessageFieldWriter::put(const CString& text) {
    if (!m_error) keep(m_stream.writeString(text));
}

void CMessageFieldWriter::put(const CStringArray& texts) {
    put(texts.count());
    // No check is needed in the loop, since each put does nothing once an error is kept.
    for (int32_t i = 0; i < texts.count(); ++i) put(texts[i]);
}

void CMessageFieldWriter::put(const CMessageRecord& record) {
    if (!m_error) keep(record.write(m_stream));
}

void CMessageFieldWriter::put(const COptionalRecord& record) {
    put(record.present);
    if (record.present) put(record.record);
}

// --- Fields in -----------------------------------------------------------------------------------

void CMessageFieldReader::get(int32_t& value) {
    uint8_t bytes[4];
    // The value is assigned only after a complete read, so a failure leaves the caller's default
    // in place.
    if (CError* error = m_stream.read(bytes, 4)) return keep(error);
    value = int32_t(loadLE32(bytes));
}

void CMessageFieldReader::get(double& value) {
    uint8_t bytes[8];
    if (CError* error = m_stream.read(bytes, 8)) return keep(error);
    value = loadLEDouble(bytes);
}

void CMessageFieldReader::get(bool& value) {
    // Read into a local first, so that a failed read does not overwrite value.
    int32_t flag = 0;
    get(flag);
    if (!m_error) value = flag != 0;
}

void CMessageFieldReader::get(CString& text) {
    // No error check is needed first: visit and the text list loop both stop calling once an error
    // is kept.
    keep(m_stream.readString(text));
}

void CMessageFieldReader::get(CStringArray& texts) {
    int32_t count = 0;
    get(count);
    if (m_error) return;
    // A count the bytes left cannot hold fails before anything is allocated.
    const int64_t left = streamBytesLeft(m_stream);
    // Each text takes at least its 4-byte length, so 20 bytes left allow at most 5 texts. A
    // negative left skips this bound, and only the sign of the count is tested.
    if (count < 0 || (left >= 0 && count > left / 4))
        return keep(chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString::emptyString,
                               CString("@kelstr_CInterfaceMessage_readStringList_BadCount "
                                       "Invalid text count %1 in reply."),
                               CString::fromInt(count)));
    // The old texts survive a refused count. If a later text fails, the list keeps those read so
    // far plus the entry added for the failed one.
    texts.clear();
    for (int32_t i = 0; i < count && !m_error; ++i) get(texts.addNew());
}

void CMessageFieldReader::get(CMessageRecord& record) {
    keep(record.read(m_stream));
}

void CMessageFieldReader::get(COptionalRecord& record) {
    get(record.present);
    // A failed flag read must not lead to loading a record, because present may still hold an
    // earlier value.
    if (!m_error && record.present) get(record.record);
}

// --- Message writer ------------------------------------------------------------------------------

CInterfaceMessageWriter::CInterfaceMessageWriter(const char* name) {
    // The name is written only here, so one writer serves one message.
    writeString(CString(name));
}

void CInterfaceMessageWriter::writeInt(int32_t value) {
    uint8_t bytes[4];
    storeLE32(bytes, uint32_t(value));
    CError::destroy(m_buffer.write(bytes, 4));
}

void CInterfaceMessageWriter::writeDouble(double value) {
    uint8_t bytes[8];
    uint64_t bits = 0;
    static_assert(sizeof bits == sizeof value);
    // Copies the bit pattern unchanged; a pointer cast would break the aliasing rules.
    std::memcpy(&bits, &value, 8);
    storeLE64(bytes, bits);
    CError::destroy(m_buffer.write(bytes, 8));
}

void CInterfaceMessageWriter::writeString(const CString& text) {
    check(m_buffer.writeString(text));
}

bool CInterfaceMessageWriter::check(CError* error) {
    if (!error) return true;
    CError::log(error);
    CError::destroy(error);
    // The failure sticks: later successful steps do not reset it, and finish then refuses the
    // message.
    m_failed = true;
    return false;
}

bool CInterfaceMessageWriter::finish(CByteBuffer& block) {
    if (m_failed) {
        m_buffer.clear();
        block.allocate(0);
        return false;
    }
    // Into the block's own storage when it is large enough: a block kept from one message to the
    // next then costs no allocation.
    const int32_t size = m_buffer.getSize();
    // The block must have its full size before copyTo writes into its storage.
    if (!block.resize(size)) storageExhausted(size_t(size));
    m_buffer.copyTo(block.data());
    m_buffer.clear();
    return true;
}

} // namespace kel
