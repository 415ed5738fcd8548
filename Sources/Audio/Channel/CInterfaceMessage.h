// One message of the parameter channel between an editor and the audio side of its instance, and
// the two tools every endpoint uses on it. A message is a plain byte block: the message name as a
// stream string (uint32 byte count, then the UTF-8 bytes), then the sender's fields one after
// another (int32 and double little-endian, strings the same way, records by their own save
// operation). No header, no length prefix, no version: the block's size is the message's extent.
// The channel runs inside one process; its bytes never leave it.
// Each reader or writer is used by one thread at a time; none of it runs on the render thread.
#pragma once

#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CString.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <cstdint>

namespace kel {

class CError;

// The reader an endpoint reads the message it is handling from: the transport points it at the
// message block and reads the name, the handler reads the fields. It owns nothing.
class CInterfaceMessageReader : public CMemoryReader {
public:
    // Over nothing. [any thread, not audio]
    CInterfaceMessageReader() : CMemoryReader(nullptr, 0) {}
    // Points the reader at size bytes at data, reading from position (clamped to 0..size).
    // [any thread, not audio]
    void point(const void* data, int32_t size, int32_t position);
    // Reads an int32 field. [any thread, not audio]
    CError* readInt(int32_t& out);
};

// Builds one message in a sequence buffer: the name first, then the fields in the order the
// message lays them out. Writing into the buffer cannot fail; a record's save operation can, and
// then the message is incomplete: finish logs the record's error and hands out no bytes, so a
// truncated message is never sent.
class CInterfaceMessageWriter {
public:
    // Writes the name. [any thread, not audio]
    explicit CInterfaceMessageWriter(const char* name);
    CInterfaceMessageWriter(const CInterfaceMessageWriter&) = delete;
    CInterfaceMessageWriter& operator=(const CInterfaceMessageWriter&) = delete;

    // One field each. [any thread, not audio]
    void writeInt(int32_t value);
    void writeDouble(double value);
    void writeString(const CString& text);
    // The stream a record saves itself to; its result goes to check. [any thread, not audio]
    COutputStream& stream() { return m_buffer; }
    // Keeps the outcome of a record's save: an error is logged and destroyed, and the message
    // counts as failed. Returns whether there was no error. [any thread, not audio]
    bool check(CError* error);
    bool failed() const { return m_failed; } // [any thread, not audio]

    // Puts the bytes into block (its size becomes theirs) and empties the writer. The block's own
    // storage is used when it holds them (a pool block kept from an earlier message, or the
    // inline room up to 64 bytes); otherwise it gets a block of their size. A failed message gives
    // an empty block and false. [any thread, not audio]
    bool finish(CByteBuffer& block);

private:
    CWriteSeqBuffer m_buffer;
    bool m_failed = false;
};

} // namespace kel
