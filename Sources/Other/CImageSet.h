// A numbered collection of images with named ranges of numbers: the pictures of one part of the
// editor (".is"), and the base of the bitmap fonts. Stored as int32 version 1 and one QPAC block
// (id 0) holding the ranges, in name order, and the non-null images with their numbers, in number
// order. The layers' raw pixels stay inside the decompressed block, which the set keeps. Loaded on
// the main thread while the shared tree is built, then only read (by the workers too).
// A set loaded from an embedded resource keeps its packed block where it lies and decodes it when
// its content is first asked for: the library holds tens of sets and fonts, and a process that
// draws no editor, or one scale of it, would otherwise decode all of them at load.
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CMap.h"
#include "Core/Base/CString.h"
#include "Core/Streams/CDataSet.h"
#include "Core/Streams/QPACBlockRef.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace kel {

class CImage;

struct CImageSetRange {
    int32_t first = 0;
    int32_t last = -1;
};

class CImageSet : public CDataSet {
public:
    static constexpr int32_t kVersion = 1;
    // Image numbers are 0..65,535: glyph codes of the Basic Multilingual Plane, and a bound on
    // what a damaged number can make the set allocate.
    static constexpr int32_t kMaxImageNumber = 65535;

    CImageSet() = default;
    CImageSet(const CImageSet&) = delete;
    CImageSet& operator=(const CImageSet&) = delete;
    // Destroys the images, then frees the block. [main thread]
    ~CImageSet() override;

    // 'i', 'm', 'g', 's' read as a little-endian uint32. [any thread]
    uint32_t getTypeTag() const override;
    // Clears the set, then reads it. A version other than 1 is an error naming it; counts and
    // numbers that the bytes cannot hold are refused before anything is allocated. A failed read
    // leaves the set cleared and partly filled; the image being read is not kept. [main thread]
    CError* read(CInputStream& stream) override;
    // Writes version 1 and the block. [main thread]
    CError* write(COutputStream& stream) override;

    // Destroys every image and empties images and ranges. [main thread]
    void clear();
    // Stores the image (taken over) at a number 0..kMaxImageNumber, growing the list with null
    // entries and destroying an image already there. [main thread]
    void setImage(int32_t number, CImage* image);
    // The first number of a named range; 0 for an unknown name, which is logged ("Range not found
    // <name>") unless the name is empty. [main thread]
    int32_t findRange(const CString& name) const;

    int32_t imageCount() const { // [any thread]
        decodeIfDeferred();
        return m_images.count();
    }
    CImage* image(int32_t number) const { // [any thread]
        decodeIfDeferred();
        return number >= 0 && number < m_images.count() ? m_images[number] : nullptr;
    }
    const CMap<CString, CImageSetRange>& ranges() const { // [any thread]
        decodeIfDeferred();
        return m_ranges;
    }
    CMap<CString, CImageSetRange>& ranges() { // [main thread]
        decodeIfDeferred();
        return m_ranges;
    }
    // Whether the content still waits to be decoded. [any thread]
    bool isDeferred() const { return m_deferred.load(std::memory_order_acquire); }

protected:
    // As read, but from an embedded resource the packed block is only checked and kept, and
    // decoded when the content is first asked for. [main thread]
    CError* readLasting(CInputStream& stream) override;
    CError* readSet(CInputStream& stream, bool keepPacked);

private:
    // Fills the set from m_block; the decoding thread calls it with the decode mutex held.
    CError* readContent();
    void storeImage(int32_t number, CImage* image);
    void decodeIfDeferred() const {
        if (m_deferred.load(std::memory_order_acquire)) decodeDeferred();
    }
    // Decodes the kept block once, whoever asks first; the others wait for it. A block that does
    // not decode is logged and leaves the set empty. [any thread]
    void decodeDeferred() const;
    void dropDeferred();

    CArray<CImage*> m_images;
    CMap<CString, CImageSetRange> m_ranges;
    CByteBuffer m_block;
    CQPACBlockRef m_packed;
    std::atomic<bool> m_deferred{false};
    mutable std::mutex m_decodeMutex;
};

} // namespace kel
