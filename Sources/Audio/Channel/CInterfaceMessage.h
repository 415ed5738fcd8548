// One message of the parameter channel between an editor and the audio side of its instance, and
// the tools every endpoint uses on it. A message is a plain byte block: the message name as a
// stream string (uint32 byte count, then the UTF-8 bytes), then the sender's fields one after
// another (int32 and double little-endian, strings the same way, records by their own save
// operation). No header, no length prefix, no version: the block's size is the message's extent.
// The channel runs inside one process; its bytes never leave it.
//
// Every message is declared once, as CMessage<name, field structs in order>: its layout(io,
// message) calls io(field, field, ...) in that order, and the same layout serves the writer of the
// sending end and the reader of the receiving end, so the two cannot drift apart. The headers
// ParamChannelMessages.h and VizChannelMessages.h hold the declarations, ChannelMessageFields.h
// the fields. Field types and their bytes:
//   int32_t          4 bytes, little-endian
//   double           8 bytes, little-endian IEEE 754
//   bool             a flag: int32 1 or 0 when written; any value but 0 reads as set
//   CString          a stream string
//   CStringArray     int32 count, then that many stream strings; a count below 0, or one the bytes
//                    left cannot hold (each string takes at least 4), is refused before anything
//                    is allocated
//   CMessageRecord   a record in its own stored form (a preset, a bank, an update record)
//   COptionalRecord  a flag, then the record when the flag is set
//
// Each reader or writer is used by one thread at a time; none of it runs on the render thread.
#pragma once

#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CString.h"
#include "Core/Base/CStringArray.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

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

// How a record type is saved to and loaded from a message: by its own save and load operations.
// A record type whose operations have other shapes specialises this.
template <class T>
struct CMessageRecordTraits {
    // [any thread, not audio]
    static CError* save(const T& record, COutputStream& stream) { return record.save(stream); }
    static CError* load(T& record, CInputStream& stream) { return record.load(stream); }
};

// A record field: a reference to the record a sender saves, or to the place a receiver loads it
// into, or to a function that writes or reads it in place (the registry writes a preset straight
// into the reply). Referenced, not owned: what it refers to outlives the write or read. An empty
// record writes and reads nothing; a receiver leaves a record field empty when the record's
// consumer reads it from the stream itself, after the fields before it.
class CMessageRecord {
public:
    // Nothing to write or read. [any thread]
    CMessageRecord() = default;

    // The record saved when the message is written. [any thread]
    template <class T>
    static CMessageRecord saving(const T& record) {
        CMessageRecord r;
        r.m_object = &record;
        r.m_write = [](const void* o, COutputStream& s) {
            return CMessageRecordTraits<T>::save(*static_cast<const T*>(o), s);
        };
        return r;
    }
    // Where the record is loaded when the message is read. [any thread]
    template <class T>
    static CMessageRecord loading(T& record) {
        CMessageRecord r;
        r.m_object = &record;
        r.m_read = [](const void* o, CInputStream& s) {
            return CMessageRecordTraits<T>::load(*static_cast<T*>(const_cast<void*>(o)), s);
        };
        return r;
    }
    // write(stream) writes the record when the message is written. [any thread]
    template <class F>
    static CMessageRecord writtenBy(const F& write) {
        CMessageRecord r;
        r.m_object = &write;
        r.m_write = [](const void* o, COutputStream& s) { return (*static_cast<const F*>(o))(s); };
        return r;
    }

    // Each does nothing (and succeeds) when the record was not given for that direction.
    // [any thread, not audio]
    CError* write(COutputStream& stream) const { return m_write ? m_write(m_object, stream) : nullptr; }
    CError* read(CInputStream& stream) const { return m_read ? m_read(m_object, stream) : nullptr; }

private:
    const void* m_object = nullptr;
    CError* (*m_write)(const void*, COutputStream&) = nullptr;
    CError* (*m_read)(const void*, CInputStream&) = nullptr;
};

// A flag, then the record when the flag is set. A receiver learns from present whether it came.
struct COptionalRecord {
    bool present = false;
    CMessageRecord record;
};

// The first error of a run of field writes or reads; those after it are dropped (and nothing
// more is written or read).
class CFirstFieldError {
public:
    // [any thread, not audio]
    CFirstFieldError() = default;
    CFirstFieldError(const CFirstFieldError&) = delete;
    CFirstFieldError& operator=(const CFirstFieldError&) = delete;
    // Destroys an error that was not taken. [any thread, not audio]
    ~CFirstFieldError();
    // The first error, handed to the caller (null when none). [any thread, not audio]
    CError* takeError();

protected:
    void keep(CError* error);
    CError* m_error = nullptr;
};

// Writes the fields a layout names, in order, to a stream.
class CMessageFieldWriter : public CFirstFieldError {
public:
    // [any thread, not audio]
    explicit CMessageFieldWriter(COutputStream& stream) : m_stream(stream) {}

    // [any thread, not audio]
    template <class... F>
    void operator()(const F&... fields) {
        (put(fields), ...);
    }

private:
    void put(int32_t value);
    void put(double value);
    void put(bool value);
    void put(const CString& text);
    void put(const CStringArray& texts);
    void put(const CMessageRecord& record);
    void put(const COptionalRecord& record);

    COutputStream& m_stream;
};

// Reads the fields a layout names, in order, from a stream; or only a run of them: the fields
// after one field (null: from the first) up to and including another (null: to the last), so
// that a receiver can act on the first fields before it reads the rest.
class CMessageFieldReader : public CFirstFieldError {
public:
    // [any thread, not audio]
    CMessageFieldReader(CInputStream& stream, const void* after, const void* through)
        : m_stream(stream), m_after(after), m_through(through), m_reading(after == nullptr) {}

    // [any thread, not audio]
    template <class... F>
    void operator()(F&... fields) {
        (visit(fields), ...);
    }

private:
    template <class F>
    void visit(F& field) {
        const void* address = &field;
        if (m_done || m_error) return;
        if (!m_reading) {
            m_reading = address == m_after;
            return;
        }
        get(field);
        if (address == m_through) m_done = true;
    }
    void get(int32_t& value);
    void get(double& value);
    void get(bool& value);
    void get(CString& text);
    void get(CStringArray& texts);
    void get(CMessageRecord& record);
    void get(COptionalRecord& record);

    CInputStream& m_stream;
    const void* m_after;
    const void* m_through;
    bool m_reading;
    bool m_done = false;
};

// The fields of a message (without its name), to a stream or from it. [any thread, not audio]
template <class M>
CError* writeFields(COutputStream& stream, const M& message) {
    CMessageFieldWriter writer(stream);
    M::layout(writer, message);
    return writer.takeError();
}
template <class M>
CError* readFields(CInputStream& stream, M& message) {
    CMessageFieldReader reader(stream, nullptr, nullptr);
    M::layout(reader, message);
    return reader.takeError();
}
// The fields up to and including last. [any thread, not audio]
template <class M>
CError* readFieldsThrough(CInputStream& stream, M& message, const void* last) {
    CMessageFieldReader reader(stream, nullptr, last);
    M::layout(reader, message);
    return reader.takeError();
}
// The fields after previous, up to and including last (null: to the end). [any thread, not audio]
template <class M>
CError* readFieldsAfter(CInputStream& stream, M& message, const void* previous, const void* last = nullptr) {
    CMessageFieldReader reader(stream, previous, last);
    M::layout(reader, message);
    return reader.takeError();
}

// A message name as a template argument, for the families of messages that share one layout.
template <size_t N>
struct CMessageName {
    // [any thread]
    constexpr CMessageName(const char (&name)[N]) {
        for (size_t i = 0; i < N; ++i) text[i] = name[i];
    }
    char text[N];
};

// The one member of a field struct (a struct that holds one field of a message), in a message
// built from it. [any thread]
template <class F, class M>
auto& messageField(M& message) {
    using Base = std::conditional_t<std::is_const_v<M>, const F, F>;
    auto& [field] = static_cast<Base&>(message);
    return field;
}

// The fields of a message: one field struct per field, in order (ChannelMessageFields.h). A
// field struct of several members lays them out itself (F::layout).
template <class... F>
struct CMessageFields : F... {
    // Calls io with every field of m in order. [any thread]
    static void layout(auto& io, auto& m) { (layoutOne<F>(io, m), ...); }

private:
    template <class One>
    static void layoutOne(auto& io, auto& m) {
        if constexpr (requires { One::layout(io, m); })
            One::layout(io, m);
        else
            io(messageField<One>(m));
    }
};

// A message: its name and its fields in order. Built in place from its field values in order
// (CListenParamMessage{name, id}); read and written through layout.
template <CMessageName Name, class... F>
struct CMessage : CMessageFields<F...> {
    static constexpr const char* kName = Name.text;
};

// A list of message types: every kind of one channel, for checks that walk them all.
template <class... M>
struct CMessageKinds {};

// Builds one message in a sequence buffer: the name first, then the fields in the order the
// message lays them out. Writing into the buffer cannot fail; a record's save operation can, and
// then the message is incomplete: finish logs the record's error and hands out no bytes, so a
// truncated message is never sent.
class CInterfaceMessageWriter {
public:
    // Writes the name. [any thread, not audio]
    explicit CInterfaceMessageWriter(const char* name);
    // Writes a declared message: its name and its fields. [any thread, not audio]
    template <class M>
    requires requires { M::kName; }
    explicit CInterfaceMessageWriter(const M& message) : CInterfaceMessageWriter(M::kName) {
        check(writeFields(m_buffer, message));
    }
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
