/*
 * Turns visual-data records into bytes and back, copies them by type and drops shared references.
 * On the way out, writeEnvelope lets the record's virtual write fill a scratch buffer, then sends
 * type, size and that buffer. On the way in, readNew checks the envelope's head, makes an empty
 * record of the stored type and lets its virtual read work on a CRecordReader that counts down the
 * envelope's bytes. Errors travel up as CError pointers, null meaning success. A class's write and
 * read must keep the same field order, since nothing in the stored form names a field.
 */
#include "Audio/Channel/CAudioVizData.h"

#include "Audio/Params/AudioStreamValues.h"
#include "Core/Base/ByteOrder.h"
#include "Core/Base/CError.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Streams/CPosStream.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <cstring>
#include <new>

#define KEL_SOURCE "Audio/CAudioVizData"

namespace kel {

namespace {

// checkCount fills %1 with the count and %2 with the bytes left, and also hands this text to
// checkStoredCount, so the meaning of both placeholders has to stay as it is.
constexpr const char* kBadCount =
    "@kelstr_CAudioVizData_read_BadCount Invalid count %1 in a visual-data record (%2 bytes left).";
constexpr const char* kBadLayout =
    "@kelstr_CAudioVizDataVScope_read_BadLayout Channel sizes of a vector-scope record do not match "
    "its %1 values.";
constexpr const char* kBadSize =
    "@kelstr_CAudioVizData_readNew_BadSize Invalid size %1 of a visual-data record of type %2.";
constexpr const char* kPastRecord =
    "@kelstr_CAudioVizData_readNew_PastRecord Visual-data record reads past its size.";
constexpr const char* kNoSeek = "@kelstr_CAudioVizData_readNew_NoSeek A visual-data record is read in order.";
constexpr const char* kNoMemory =
    "@kelstr_CAudioVizData_readNew_NoMemory Not enough memory for a visual-data record of type %1.";

// The envelope's bytes as a stream of their own: a record cannot read into the next envelope,
// and what it leaves unread can be skipped, so the outer stream stays aligned whatever the record
// holds. It tells its size, so counts read inside a record are checked against the record's
// bytes before anything is allocated for them.
class CRecordReader : public CInputStream, public CPosStream {
public:
    // size must be 0 or more and within what outer holds; readNew gets it from readEnvelopeHead,
    // which checks both. Only a reference to outer is kept, so outer must outlive the reader.
    CRecordReader(CInputStream& outer, int32_t size) : m_outer(outer), m_size(size), m_left(size) {}

    CError* getPosition(int64_t& position) override {
        // Counted from the record's first byte, not from the start of the outer stream, so that
        // size minus position is the number of bytes left in the record.
        position = m_size - m_left;
        return nullptr;
    }
    CError* setPosition(int64_t) override {
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString(), kNoSeek);
    }
    CError* getSize(int64_t& size) override {
        size = m_size;
        return nullptr;
    }

    using CInputStream::read;
    CError* read(void* dst, int32_t count) override {
        // The whole request is checked before the outer stream is touched, so a refused read
        // consumes nothing. With a size of 40 and the 24 base bytes read, 16 are left: a read of
        // 16 passes, one of 17 fails.
        if (count < 0 || count > m_left)
            return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString(), kPastRecord);
        KEL_TRY(m_outer.read(dst, count));
        // Lowered only after the outer read succeeded, which keeps m_left between 0 and m_size.
        m_left -= count;
        return nullptr;
    }
    CError* skip(int32_t count) override {
        // Unlike read, a negative count is no error here but does nothing, and 0 lets readNew skip
        // the rest of a record that was read to its end.
        if (count <= 0) return nullptr;
        if (count > m_left) return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString(), kPastRecord);
        KEL_TRY(m_outer.skip(count));
        m_left -= count;
        return nullptr;
    }
    int32_t left() const { return m_left; }

private:
    CInputStream& m_outer;
    int32_t m_size;
    int32_t m_left;
};

// A count read from a record: not negative, at most limit, and with room in the stream for
// count items of itemBytes each.
CError* checkCount(CInputStream& stream, int32_t count, int32_t limit, int32_t itemBytes) {
    const int64_t left = streamBytesLeft(stream);
    // The limit holds whatever the stream says about its size. For a spectrum it caps the array at
    // 4,194,304 values of 8 bytes, 33,554,432 bytes in all.
    if (count < 0 || count > limit)
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString(), kBadCount,
                          CString::fromInt(count), CString::fromInt64(left));
    if (CError* error = checkStoredCount(stream, count, itemBytes, KEL_LOC(KEL_SOURCE, __LINE__), kBadCount))
        return error;
    return nullptr;
}

CError* readFloat32Array(CInputStream& stream, float* values, int32_t count) {
    // The values pass through a fixed stack buffer of 256 bytes, so no heap memory is needed for
    // the conversion. A count of 150 is read in pieces of 64, 64 and 22 values, the last one 88
    // bytes long; a count of 0 reads nothing.
    uint8_t bytes[4 * 64];
    for (int32_t done = 0; done < count;) {
        const int32_t piece = count - done < 64 ? count - done : 64;
        KEL_TRY(stream.read(bytes, piece * 4));
        for (int32_t i = 0; i < piece; ++i) {
            const uint32_t bits = loadLE32(bytes + 4 * i);
            // Copying the bits instead of converting a number keeps every pattern as stored, NaN
            // payloads included, and avoids reading an integer through a float pointer.
            std::memcpy(&values[done + i], &bits, 4);
        }
        done += piece;
    }
    return nullptr;
}

CError* writeFloat32Array(COutputStream& stream, const float* values, int32_t count) {
    // The mirror of readFloat32Array, with the same pieces of up to 64 values. A failing write
    // ends it with the earlier pieces already in the stream.
    uint8_t bytes[4 * 64];
    for (int32_t done = 0; done < count;) {
        const int32_t piece = count - done < 64 ? count - done : 64;
        for (int32_t i = 0; i < piece; ++i) {
            uint32_t bits = 0;
            std::memcpy(&bits, &values[done + i], 4);
            storeLE32(bytes + 4 * i, bits);
        }
        KEL_TRY(stream.write(bytes, piece * 4));
        done += piece;
    }
    return nullptr;
}

// A new, empty record of a type that has a class, or null (other types, or no memory).
CAudioVizData* newOfType(int32_t type) {
    // A new type with a class needs a case here and in clone, and must fall inside the type range
    // readNew tests, or a failed allocation would pass there for an unknown type.
    switch (type) {
    case CAudioVizData::kTypeMeter:
        return new (std::nothrow) CAudioVizDataMeter();
    case CAudioVizData::kTypeInfo:
        return new (std::nothrow) CAudioVizDataInfo();
    case CAudioVizData::kTypeSpectrum:
        return new (std::nothrow) CAudioVizDataSpectrum();
    case CAudioVizData::kTypeVScope:
        return new (std::nothrow) CAudioVizDataVScope();
    default:
        return nullptr;
    }
}

} // namespace

// ---- Base ---------------------------------------------------------------------------------------

void CAudioVizData::copyBase(const CAudioVizData& other) {
    channel = other.channel;
    group = other.group;
    band = other.band;
    displayTime = other.displayTime;
    sourceSlot = other.sourceSlot;
    // The copy starts with one holder and outside any chain; taking over the source's count or
    // link would tie it to holders and records that know nothing of it.
    refCount = 1;
    link = nullptr;
}

CError* CAudioVizData::writeBase(COutputStream& stream) const {
    // Four int32 fields and one double give 4 * 4 + 8 = 24 bytes, the value of kBaseBytes. A
    // change of the fields here has to be made in readBase and in that constant too.
    CError* error = writeInt32(stream, channel);
    if (!error) error = writeInt32(stream, group);
    if (!error) error = writeInt32(stream, band);
    if (!error) error = writeFloat64(stream, displayTime);
    if (!error) error = writeInt32(stream, sourceSlot);
    return error ? chainError(error, KEL_LOC(KEL_SOURCE, __LINE__)) : nullptr;
}

CError* CAudioVizData::readBase(CInputStream& stream) {
    CError* error = readInt32(stream, channel);
    if (!error) error = readInt32(stream, group);
    if (!error) error = readInt32(stream, band);
    if (!error) error = readFloat64(stream, displayTime);
    if (!error) error = readInt32(stream, sourceSlot);
    return error ? chainError(error, KEL_LOC(KEL_SOURCE, __LINE__)) : nullptr;
}

CError* CAudioVizData::write(COutputStream& stream) const {
    return writeBase(stream);
}

CError* CAudioVizData::read(CInputStream& stream) {
    return readBase(stream);
}

CAudioVizData* CAudioVizData::clone() const {
    CAudioVizData* copy = nullptr;
    // The casts below rely on m_type naming the real class. Each constructor passes its own type
    // and nothing changes it later.
    switch (m_type) {
    case kTypeMeter: {
        auto* meter = new (std::nothrow) CAudioVizDataMeter();
        if (meter) {
            const auto& source = static_cast<const CAudioVizDataMeter&>(*this);
            // The base class deletes its copy constructor, so the meter and info classes have none
            // and their fields are copied by hand. A field added to either must be added here as
            // well.
            meter->level1 = source.level1;
            meter->level2 = source.level2;
        }
        copy = meter;
        break;
    }
    case kTypeInfo: {
        auto* info = new (std::nothrow) CAudioVizDataInfo();
        if (info) {
            const auto& source = static_cast<const CAudioVizDataInfo&>(*this);
            info->text = source.text;
            info->value = source.value;
        }
        copy = info;
        break;
    }
    case kTypeSpectrum:
        copy = new (std::nothrow) CAudioVizDataSpectrum(static_cast<const CAudioVizDataSpectrum&>(*this));
        break;
    case kTypeVScope:
        copy = new (std::nothrow) CAudioVizDataVScope(static_cast<const CAudioVizDataVScope&>(*this));
        break;
    default:
        // The copy takes the plain type, not the source's own, because only base fields are
        // carried over.
        copy = new (std::nothrow) CAudioVizData(kTypePlain);
        break;
    }
    // Needed for the meter, info and plain copies. The spectrum and vector-scope constructors have
    // done it already, and doing it twice changes nothing.
    if (copy) copy->copyBase(*this);
    return copy;
}

CError* CAudioVizData::writeEnvelope(COutputStream& stream, CWriteSeqBuffer& scratch) const {
    // The size stands before the stored form, so the form is built here first to learn its length.
    // A meter gives 24 + 16 = 40 bytes, hence an envelope of 48 with type and size. If the
    // record's own write fails, nothing has reached the stream yet.
    scratch.clear();
    CError* error = write(scratch);
    if (!error) error = writeInt32(stream, m_type);
    if (!error) error = writeInt32(stream, scratch.getSize());
    if (!error) error = scratch.writeTo(&stream);
    return error ? chainError(error, KEL_LOC(KEL_SOURCE, __LINE__)) : nullptr;
}

// The envelope's head: type and size, the size checked against what the stream holds.
static CError* readEnvelopeHead(CInputStream& stream, int32_t& type, int32_t& size) {
    KEL_TRY(readInt32(stream, type));
    KEL_TRY(readInt32(stream, size));
    const int64_t left = streamBytesLeft(stream);
    // A negative left sets no upper bound, so the size is then only checked for its sign. A size
    // of 0 passes here: an unknown type is skipped with it, while a type with a class fails at its
    // first base field.
    if (size < 0 || (left >= 0 && size > left))
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString(), kBadSize, CString::fromInt(size),
                          CString::fromInt(type));
    return nullptr;
}

CError* CAudioVizData::skipEnvelope(CInputStream& stream) {
    int32_t type = 0;
    int32_t size = 0;
    KEL_TRY(readEnvelopeHead(stream, type, size));
    // The type is not looked at, so unknown types pass just like known ones.
    KEL_TRY(stream.skip(size));
    return nullptr;
}

CError* CAudioVizData::readNew(CInputStream& stream, CAudioVizData*& out) {
    int32_t type = 0;
    int32_t size = 0;
    if (CError* error = readEnvelopeHead(stream, type, size)) return error;

    CRecordReader body(stream, size);
    CAudioVizData* record = newOfType(type);
    if (record) {
        CError* error = record->read(body);
        // A record longer than its class reads is accepted: a meter envelope of 48 bytes has 40
        // read and the last 8 skipped.
        if (!error) error = body.skip(body.left());
        if (error) {
            // The record has not been handed out yet, so it is freed here, and out still holds the
            // caller's old one.
            delete record;
            return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__));
        }
    } else if (type >= kTypeMeter && type <= kTypeVScope && type != kTypePlain) {
        // Skipped all the same, so that a caller that goes on finds the next envelope.
        CError::destroy(body.skip(size));
        // Null from newOfType has two meanings. For a type that has a class it can only be lack of
        // memory, which is reported; other types take the branch below and count as success.
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString(), kNoMemory,
                          CString::fromInt(type));
    } else if (CError* error = body.skip(size)) {
        return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__));
    }
    // Reached only on success. out must hold null or a record the caller owns alone, since it is
    // deleted without a look at its reference count.
    delete out;
    out = record;
    return nullptr;
}

void CAudioVizData::releaseShared() {
    // A count of 2 drops to 1 and the record lives on; a count of 1 deletes it. The caller must
    // not touch the record afterwards unless it holds another reference, and the record must have
    // been made with new.
    if (refCount < 2)
        delete this;
    else
        --refCount;
}

// ---- Meter and info -------------------------------------------------------------------------------

CError* CAudioVizDataMeter::write(COutputStream& stream) const {
    CError* error = writeBase(stream);
    if (!error) error = writeFloat64(stream, level1);
    if (!error) error = writeFloat64(stream, level2);
    return error ? chainError(error, KEL_LOC(KEL_SOURCE, __LINE__)) : nullptr;
}

CError* CAudioVizDataMeter::read(CInputStream& stream) {
    CError* error = readBase(stream);
    if (!error) error = readFloat64(stream, level1);
    if (!error) error = readFloat64(stream, level2);
    return error ? chainError(error, KEL_LOC(KEL_SOURCE, __LINE__)) : nullptr;
}

CError* CAudioVizDataInfo::write(COutputStream& stream) const {
    CError* error = writeBase(stream);
    if (!error) error = stream.writeString(text);
    if (!error) error = writeInt32(stream, value);
    return error ? chainError(error, KEL_LOC(KEL_SOURCE, __LINE__)) : nullptr;
}

CError* CAudioVizDataInfo::read(CInputStream& stream) {
    CError* error = readBase(stream);
    if (!error) error = stream.readString(text);
    if (!error) error = readInt32(stream, value);
    return error ? chainError(error, KEL_LOC(KEL_SOURCE, __LINE__)) : nullptr;
}

// ---- Spectrum ---------------------------------------------------------------------------------------

CAudioVizDataSpectrum::CAudioVizDataSpectrum(const CAudioVizDataSpectrum& other)
    : CAudioVizData(kTypeSpectrum), values(other.values), sampleRate(other.sampleRate),
      blockSize(other.blockSize), spectrumType(other.spectrumType), averagingTime(other.averagingTime),
      window(other.window) {
    // The base is built from its type alone, so its fields are still at their defaults until this
    // call.
    copyBase(other);
}

CError* CAudioVizDataSpectrum::write(COutputStream& stream) const {
    CError* error = writeBase(stream);
    // The count goes before the values because read needs it to size the array. A frame of n
    // values takes 56 + 8 * n bytes, base fields included.
    if (!error) error = writeInt32(stream, values.count());
    if (!error) error = writeFloat64Array(stream, values.data(), values.count());
    if (!error) error = writeFloat64(stream, sampleRate);
    if (!error) error = writeInt32(stream, blockSize);
    if (!error) error = writeInt32(stream, spectrumType);
    if (!error) error = writeFloat64(stream, averagingTime);
    if (!error) error = writeInt32(stream, window);
    return error ? chainError(error, KEL_LOC(KEL_SOURCE, __LINE__)) : nullptr;
}

CError* CAudioVizDataSpectrum::read(CInputStream& stream) {
    // Emptied before the first read, so a failure in the base fields or the count cannot leave the
    // previous frame's values beside new fields.
    values.clear();
    KEL_TRY(readBase(stream));
    int32_t n = 0;
    KEL_TRY(readInt32(stream, n));
    // Must come before setCount, which allocates for n. It compares only the values with the bytes
    // left, so a count that passes can still leave too few bytes for the fields after them, and
    // those reads then fail.
    KEL_TRY(checkCount(stream, n, kMaxReadValues, 8));
    values.setCount(n);
    CError* error = readFloat64Array(stream, values.data(), n);
    // A partly read array is dropped; if a later field fails, the complete values stay.
    if (error) values.clear();
    if (!error) error = readFloat64(stream, sampleRate);
    if (!error) error = readInt32(stream, blockSize);
    if (!error) error = readInt32(stream, spectrumType);
    if (!error) error = readFloat64(stream, averagingTime);
    if (!error) error = readInt32(stream, window);
    return error ? chainError(error, KEL_LOC(KEL_SOURCE, __LINE__)) : nullptr;
}

// ---- Vector scope -----------------------------------------------------------------------------------

CAudioVizDataVScope::CAudioVizDataVScope(const CAudioVizDataVScope& other)
    : CAudioVizData(kTypeVScope), values(other.values), sizes(other.sizes) {
    copyBase(other);
    // The pointers in m_channels have to point into this object's own values, so they are built
    // anew, not copied from other. If the source's sizes do not match its values, the copy has no
    // channels either.
    rebuildLayout();
}

CError* CAudioVizDataVScope::write(COutputStream& stream) const {
    CError* error = writeBase(stream);
    // Only values and sizes are stored; the layout is pointers and is rebuilt on reading. Sizes 4
    // and 3 give 25 values and 24 + 4 + 100 + 4 + 8 = 140 bytes. Nothing checks here that the two
    // arrays match, but read refuses them if they do not.
    if (!error) error = writeInt32(stream, values.count());
    if (!error) error = writeFloat32Array(stream, values.data(), values.count());
    if (!error) error = writeInt32(stream, sizes.count());
    for (int32_t i = 0; !error && i < sizes.count(); ++i) error = writeInt32(stream, sizes[i]);
    return error ? chainError(error, KEL_LOC(KEL_SOURCE, __LINE__)) : nullptr;
}

CError* CAudioVizDataVScope::read(CInputStream& stream) {
    // The layout goes first: its pointers must never outlive the values they point into.
    m_channels.clear();
    m_layoutSizes.clear();
    values.clear();
    sizes.clear();
    KEL_TRY(readBase(stream));
    int32_t n = 0;
    KEL_TRY(readInt32(stream, n));
    KEL_TRY(checkCount(stream, n, kMaxReadValues, 4));
    values.setCount(n);
    if (CError* error = readFloat32Array(stream, values.data(), n)) {
        values.clear();
        return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__));
    }
    int32_t m = 0;
    KEL_TRY(readInt32(stream, m));
    // The values are already in place here; a bad channel count ends the read with values but no
    // sizes and no channels.
    KEL_TRY(checkCount(stream, m, kMaxReadChannels, 4));
    sizes.setCount(m);
    for (int32_t i = 0; i < m; ++i) {
        if (CError* error = readInt32(stream, sizes[i])) {
            sizes.clear();
            return chainError(error, KEL_LOC(KEL_SOURCE, __LINE__));
        }
    }
    // The sizes come from the stream, so they may disagree with the value count. No values and no
    // channels is a valid record, while values without channels are refused.
    if (!rebuildLayout())
        return chainError(nullptr, KEL_LOC(KEL_SOURCE, __LINE__), CString(), kBadLayout, CString::fromInt(n));
    return nullptr;
}

void CAudioVizDataVScope::setSizes(const int32_t* newSizes, int32_t count) {
    // The old pointers go before values changes its count, as that may move or free the storage
    // they point into.
    m_channels.clear();
    m_layoutSizes.clear();
    sizes.setCount(count > 0 ? count : 0);
    int64_t total = 0;
    for (int32_t i = 0; i < sizes.count(); ++i) {
        // A negative size becomes 0 instead of being dropped, so later channels keep their index:
        // 4, -1, 3 becomes 4, 0, 3 with 16 + 0 + 9 = 25 values.
        sizes[i] = newSizes[i] > 0 ? newSizes[i] : 0;
        total += int64_t(sizes[i]) * sizes[i];
    }
    values.setCount(int32_t(total));
    for (int32_t i = 0; i < values.count(); ++i) values[i] = 0.0f;
    rebuildLayout();
}

// Has to run again after a change to sizes or to the count of values made from outside, since both
// are public and the pointers do not follow them.
bool CAudioVizDataVScope::rebuildLayout() {
    m_channels.clear();
    m_layoutSizes.clear();
    int64_t total = 0;
    for (int32_t i = 0; i < sizes.count(); ++i) {
        if (sizes[i] < 0) return false;
        total += int64_t(sizes[i]) * sizes[i];
        // Stopping at the first excess also keeps the sum in range: total is at most the value
        // count before each step, and one square stays below 2^62, so int64_t cannot overflow.
        if (total > values.count()) return false;
    }
    if (total != values.count()) return false;
    // Set only once the sizes are known to fit, so m_layoutSizes and m_channels are either both
    // filled with the same count or both empty.
    m_layoutSizes = sizes;
    m_channels.setCount(sizes.count());
    int64_t start = 0;
    for (int32_t i = 0; i < sizes.count(); ++i) {
        // Each grid starts where the one before ends: sizes 2, 0, 3 start at 0, 4 and 4. A channel
        // of size 0 shares its start with the next one and has no values to read, so callers must
        // go by layoutSize.
        m_channels[i] = values.data() + start;
        start += int64_t(sizes[i]) * sizes[i];
    }
    return true;
}

} // namespace kel
