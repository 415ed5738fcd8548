// Visual-data records: one measurement carried from the audio side to an editor (a meter's two
// levels, one spectrum frame, and, in the same family, a text, a plain and a vector-scope record).
// Producers build them on the render thread from the memory pool and hand them to their
// instance's visual-data collector, which queues them and writes them into "viz-data" batches;
// the editor side rebuilds each one with readNew. A record belongs to one holder at a time, except
// while export slots share it, when its reference count says how many hold it.
//
// Stored form (little-endian; the type is not part of it, the envelope carries it): channel,
// group, band (int32 each), display time (double), source slot (int32), then the type's fields.
// Envelope inside a batch: int32 type, int32 size of the stored form, the stored form.
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Base/CCheckedObject.h"
#include "Core/Base/CString.h"

#include <cstdint>

namespace kel {

class CError;
class CInputStream;
class COutputStream;
class CWriteSeqBuffer;

class CAudioVizData : public CCheckedObject {
public:
    enum : int32_t {
        kTypeMeter = 0,
        kTypeInfo = 1,
        kTypePlain = 2,
        kTypeSpectrum = 3,
        kTypeVScope = 4,
    };

    // Bytes of the base fields in the stored form.
    static constexpr int32_t kBaseBytes = 24;
    // Most values a spectrum or vector-scope record, or channels a vector-scope record, may
    // announce when read: far beyond any analysis length the product uses (65,536 samples give
    // 32,769 bins), so a forged count is refused before anything is allocated for it.
    static constexpr int32_t kMaxReadValues = 1 << 22;
    static constexpr int32_t kMaxReadChannels = 4096;

    // A plain record (type 2): channel 0, group 0, band 0, time 0 (show at once), source slot -1
    // (this instance), reference count 1, no link. [audio thread]
    CAudioVizData() : CAudioVizData(kTypePlain) {}
    // [audio thread]
    ~CAudioVizData() override = default;
    CAudioVizData(const CAudioVizData&) = delete;
    CAudioVizData& operator=(const CAudioVizData&) = delete;

    // Writes the stored form: the base fields, then the type's fields. The first failing write
    // ends it with the stream's error and a location line. [audio thread]
    virtual CError* write(COutputStream& stream) const;
    // Reads the stored form into this record (of the right class). A failing read, or a count
    // that is negative, too large or inconsistent, ends it with an error; the record then holds
    // what was read so far (its arrays never point past their storage). [audio thread]
    virtual CError* read(CInputStream& stream);

    // A copy made from the pool by the record's type (any type without a class of its own gives
    // a plain record of type 2): every stored field, reference count 1 and no link whatever the
    // source's; null when no memory can be had. [audio thread]
    CAudioVizData* clone() const;

    // Writes the record's envelope (type, size, stored form); scratch is the buffer the stored
    // form is measured in (emptied first and left holding it). [audio thread]
    CError* writeEnvelope(COutputStream& stream, CWriteSeqBuffer& scratch) const;

    // Reads one envelope. A type with a class (0, 1, 3, 4) is built and read from exactly the
    // envelope's bytes: a read past them is an error, and bytes it leaves unread are skipped, so
    // the stream stays aligned on the next envelope. Any other type (2 included) is skipped by
    // its size and gives no record and no error. A negative size, or one beyond what the stream
    // holds, is an error. On success the record out held is deleted and out takes the new one
    // (null for a skipped type); on failure out is left as it was. [audio thread]
    static CError* readNew(CInputStream& stream, CAudioVizData*& out);
    // Passes over one envelope without reading the record: its size must be 0 or more and within
    // what the stream holds, as for readNew. [audio thread]
    static CError* skipEnvelope(CInputStream& stream);

    // Drops one reference of a record shared through export slots: deleted when fewer than two
    // remain, otherwise the count goes down. The caller holds the lock that guards the count.
    // [audio thread]
    void releaseShared();

    int32_t type() const { return m_type; } // [any thread]

    int32_t channel = 0;           // channel inside the producer's group; -1: no single channel
    int32_t group = 0;             // channel group 0..7
    int32_t band = 0;              // element (band) of the producer
    double displayTime = 0.0;      // seconds on the audio clock; 0 shows at once
    int32_t sourceSlot = -1;       // -1: this instance; 0..47: the export slot it came through
    int32_t refCount = 1;          // holders while shared; not stored
    CAudioVizData* link = nullptr; // next record of a chain being deleted; not stored

protected:
    explicit CAudioVizData(int32_t type) : m_type(type) {}
    // The base fields of other, reference count and link excepted.
    void copyBase(const CAudioVizData& other);
    // The base fields' stored form. [audio thread]
    CError* writeBase(COutputStream& stream) const;
    CError* readBase(CInputStream& stream);

private:
    int32_t m_type;
};

// The two levels of a level meter, linear: level 1 its RMS, level 2 its peak value.
class CAudioVizDataMeter : public CAudioVizData {
public:
    // [audio thread]
    CAudioVizDataMeter() : CAudioVizData(kTypeMeter) {}
    // [audio thread]
    CError* write(COutputStream& stream) const override;
    CError* read(CInputStream& stream) override;

    double level1 = 0.0;
    double level2 = 0.0;
};

// A text with a number.
class CAudioVizDataInfo : public CAudioVizData {
public:
    // [audio thread]
    CAudioVizDataInfo() : CAudioVizData(kTypeInfo) {}
    // [audio thread]
    CError* write(COutputStream& stream) const override;
    CError* read(CInputStream& stream) override;

    CString text;
    int32_t value = 0;
};

// One spectrum frame: the analysis bins from 0 Hz upwards (8 held inside the record), with what
// the editor needs to place and label them.
class CAudioVizDataSpectrum : public CAudioVizData {
public:
    // No values. [audio thread]
    CAudioVizDataSpectrum() : CAudioVizData(kTypeSpectrum) {}
    // A copy of every stored field, reference count 1, no link. [audio thread]
    CAudioVizDataSpectrum(const CAudioVizDataSpectrum& other);
    // [audio thread]
    CError* write(COutputStream& stream) const override;
    // Replaces the values by the n read; n must be 0..kMaxReadValues and fit the stream.
    // [audio thread]
    CError* read(CInputStream& stream) override;

    CArray<double> values;
    double sampleRate = 0.0;
    int32_t blockSize = 0;      // analysis length in samples
    int32_t spectrumType = 0;   // index in "RT Avg;Max;Avg;RT Max;RT Sigma"
    double averagingTime = 0.0; // seconds
    int32_t window = 0;         // index in "Hann;Blackman;Hi-Res;Dome"
};

// A vector scope: per channel a square grid of sizes[i] x sizes[i] values, the grids one after
// the other (16 values held inside the record). The values travel as 32-bit floating-point
// numbers, bit for bit.
class CAudioVizDataVScope : public CAudioVizData {
public:
    // No values, no channels. [audio thread]
    CAudioVizDataVScope() : CAudioVizData(kTypeVScope) {}
    // A copy of every stored field with its own layout, reference count 1, no link.
    // [audio thread]
    CAudioVizDataVScope(const CAudioVizDataVScope& other);
    // [audio thread]
    CError* write(COutputStream& stream) const override;
    // Reads the values and the sizes, then rebuilds the layout. Sizes must be non-negative and
    // their squares must add up to the value count; otherwise a read error, and the record is
    // left without channels. [audio thread]
    CError* read(CInputStream& stream) override;

    // Sets the sizes and makes room for their grids (values zeroed), with the layout rebuilt.
    // [audio thread]
    void setSizes(const int32_t* sizes, int32_t count);
    // Rebuilds the layout from the sizes; false (and no channels) when the squares of the sizes
    // do not add up to the value count. The values are kept. [audio thread]
    bool rebuildLayout();

    // The grid of channel i (0 <= i < channelCount()), or null. [audio thread]
    float* channelValues(int32_t i) { return i >= 0 && i < m_channels.count() ? m_channels[i] : nullptr; }
    int32_t channelCount() const { return m_channels.count(); } // [audio thread]
    // The size the layout was built with for channel i. [audio thread]
    int32_t layoutSize(int32_t i) const { return m_layoutSizes[i]; }

    CArray<float> values;
    CArray<int32_t> sizes;

private:
    CArray<int32_t> m_layoutSizes; // the sizes the pointers were built from
    CArray<float*> m_channels;     // into values
};

} // namespace kel
