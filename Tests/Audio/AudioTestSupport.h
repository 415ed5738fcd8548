// Test helpers of the audio suite: stored forms laid out byte by byte from their documented
// layouts, a linear converter and a shared tree that holds converters, and reading from bytes.
#pragma once

#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/Converters/CAudioParamConverter.h"
#include "Audio/Wrapper/AudioTypes.h"
#include "Core/Base/CByteBuffer.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Base/CString.h"
#include "Core/Objects/CDefinitionCompiler.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CResourceMap.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include "Support/KelTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace audiotest {

using namespace kel;
using kel::test::takeLines;
using kel::test::takeMessage;

// "prefix" followed by the decimal n, as a CString ("p3"). Built by appending: gcc 12 warns
// falsely (-Wrestrict) on a literal + std::string temporary.
inline CString numbered(const char* prefix, long long n) {
    std::string text(prefix);
    text += std::to_string(n);
    return CString(text.c_str());
}

// Little-endian bytes written one field at a time, the way the layouts describe them.
class Bytes {
public:
    Bytes& i32(int32_t v) {
        for (int k = 0; k < 4; ++k) m_bytes.push_back(uint8_t(uint32_t(v) >> (8 * k)));
        return *this;
    }
    Bytes& f64(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        for (int k = 0; k < 8; ++k) m_bytes.push_back(uint8_t(bits >> (8 * k)));
        return *this;
    }
    // A stream string: u32 byte count, then the bytes (ASCII here).
    Bytes& str(const std::string& s) {
        i32(int32_t(s.size()));
        m_bytes.insert(m_bytes.end(), s.begin(), s.end());
        return *this;
    }
    // A byte block: int32 count, then the bytes.
    Bytes& block(const std::vector<uint8_t>& b) {
        i32(int32_t(b.size()));
        m_bytes.insert(m_bytes.end(), b.begin(), b.end());
        return *this;
    }
    Bytes& raw(const std::vector<uint8_t>& b) {
        m_bytes.insert(m_bytes.end(), b.begin(), b.end());
        return *this;
    }
    const std::vector<uint8_t>& get() const { return m_bytes; }
    CMemoryReader reader() const { return CMemoryReader(m_bytes.data(), int32_t(m_bytes.size())); }

private:
    std::vector<uint8_t> m_bytes;
};

// The record an object saves (a preset, a bank), as the compressed block tagged tag that a file
// or a host's chunk holds; a failed step fails the calling test and gives what was written.
template <typename TRecord>
CByteBuffer compressedBlockOf(const TRecord& object, uint32_t tag) {
    CWriteSeqBuffer record;
    EXPECT_EQ(takeMessage(object.save(record)), "");
    CByteBuffer bytes;
    record.moveTo(bytes);
    CWriteSeqBuffer block;
    EXPECT_EQ(takeMessage(block.writeCompressedData(bytes, tag)), "");
    CByteBuffer out;
    block.moveTo(out);
    return out;
}

// What a write buffer holds, as a byte vector.
inline std::vector<uint8_t> contents(const CWriteSeqBuffer& buffer) {
    std::vector<uint8_t> out(size_t(buffer.getSize()));
    if (!out.empty()) buffer.copyTo(out.data());
    return out;
}

inline std::vector<uint8_t> bytesOf(const CByteBuffer& buffer) {
    return std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.size());
}

using kel::test::str;

extern constinit thread_local size_t t_largestMalloc; // AllocationProbe.cpp

// Pool allocations made by this thread while the scope lived, and the largest request that
// reached the general allocator (pool blocks above 4,080 bytes and new pool chunks).
class AllocCounter {
public:
    AllocCounter() : m_start(CMemoryPool::threadAllocCount()) { t_largestMalloc = 0; }
    uint64_t count() const { return CMemoryPool::threadAllocCount() - m_start; }
    size_t largest() const { return t_largestMalloc; }

private:
    uint64_t m_start;
};

// What a refused forged count may cost at most: a handful of small blocks for the error text.
constexpr uint64_t kErrorAllocations = 64;
constexpr size_t kSmallRequest = 1 << 20;

// A converter on a linear range: texts are plain real numbers, limited to the info's range for
// the component; any other text gives the minimum with ok false.
class CTestLinearConverter : public CAudioParamConverter {
public:
    double textToValue(const CAudioParamInfo& info, int32_t component, const CString& text,
                       bool* ok) const override {
        bool parsed = false;
        double v = parseReal(text, &parsed);
        const double lo = info.minValues[component];
        const double hi = info.maxValues[component];
        if (ok) *ok = parsed;
        if (!parsed) return lo;
        const double a = lo < hi ? lo : hi;
        const double b = lo < hi ? hi : lo;
        return v < a ? a : (v > b ? b : v);
    }
    double parseText(const CAudioParamInfo&, int32_t, const CString& text, bool* ok) const override {
        return parseReal(text, ok);
    }
    CString valueToText(const CAudioParamInfo&, int32_t, const CAudioParamData*, int32_t,
                        double value) const override {
        return CString::fromInt64(int64_t(value));
    }
};

// A shared tree for the test's lifetime with the converters "cvt.lin" and "cvt.lin2" and a plain
// object "cvt.plain", so that converter paths such as "shared::cvt.lin" resolve.
class SharedConverters {
public:
    SharedConverters() {
        // Checked every time: a test that starts and finishes the application drops all types.
        static const CObjectCreatorEntry table[] = {
            {"test:cvt-linear", createObjectOf<CTestLinearConverter>, CObject::registerTypeEvents},
            {"test:plain", createObjectOf<CObject>, CObject::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        if (!CObjectTypeRegistry::findCreator(CString("test:cvt-linear")))
            CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
        root = new CObject();
        root->initAsRoot(nullptr);
        CObject::setSharedRoot(root);
        CObject* folder = nullptr;
        CError::destroy(root->addChild(folder, CString("test:plain"), CString("cvt"), false));
        CObject* child = nullptr;
        CError::destroy(folder->addChild(child, CString("test:cvt-linear"), CString("lin"), false));
        CError::destroy(folder->addChild(child, CString("test:cvt-linear"), CString("lin2"), false));
        CError::destroy(folder->addChild(child, CString("test:plain"), CString("plain"), false));
    }
    ~SharedConverters() {
        CObject::setSharedRoot(nullptr);
        root->destroy();
    }
    CObject* root;
};

// An info for a parameter of the given format, its converters resolved from the shared tree
// (one "shared::cvt.lin" per component) and its range min..max for every component.
inline void makeInfo(CAudioParamInfo& info, int32_t elementSize, int32_t dataType, double min, double max,
                     bool singleGroup = false, bool singleElement = false) {
    info.elementSize = elementSize;
    info.dataType = dataType;
    info.isSingleGroup = singleGroup;
    info.isSingleElement = singleElement;
    info.converterNames.clear();
    info.converters.clear();
    info.minValues.clear();
    info.maxValues.clear();
    for (int32_t i = 0; i < elementSize; ++i) {
        info.converterNames.addCStr("shared::cvt.lin");
        info.minValues.add(min);
        info.maxValues.add(max);
    }
    CError::destroy(info.parseConverterNames());
}

// The audio library's types and the plain "core:object", registered unless they are already
// (a test that finishes the application drops every type, so this is checked anew each time).
inline void ensureAudioTypes() {
    if (!CObjectTypeRegistry::findCreator(CString("audio:param"))) CError::destroy(registerAudioTypes());
    if (!CObjectTypeRegistry::findCreator(CString("core:object"))) {
        static const CObjectCreatorEntry table[] = {
            {"core:object", createObjectOf<CObject>, CObject::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
    }
}

// A shared tree built from definition XML for the life of the object: converters and parameter
// definitions are created by type name and initialised as the application's start does it.
// error holds the lines of a failed build (empty on success).
class AudioTree {
public:
    explicit AudioTree(const std::string& xml) {
        ensureAudioTypes();
        const std::string message =
            takeMessage(CDefinitionCompiler::compileText(xml.data(), xml.size(), "audio-test.xml", m_bytes));
        EXPECT_EQ(message, "") << xml;
        CResourceMap::registerResource(CString(kName), m_bytes.data(), int32_t(m_bytes.size()));
        root = new CObject();
        root->initAsRoot(nullptr);
        CObject::setSharedRoot(root);
        error = takeLines(root->loadXMLData(CString(kName), true));
    }
    ~AudioTree() {
        CObject::setSharedRoot(nullptr);
        root->destroy();
        CResourceMap::unregisterResource(CString(kName));
    }
    AudioTree(const AudioTree&) = delete;
    AudioTree& operator=(const AudioTree&) = delete;

    // The object at a path from the root, checked to be a T; null (and a failure) otherwise.
    template <class T>
    T* find(const char* path) const {
        T* found = dynamic_cast<T*>(root->findObject(CString(path)));
        EXPECT_NE(found, nullptr) << path;
        return found;
    }

    CObject* root;
    std::vector<std::string> error;

private:
    static constexpr const char* kName = "audio-test.xml";
    std::vector<uint8_t> m_bytes;
};

// A one-component real info with the range lo..hi and nothing else, for calling converters.
inline std::unique_ptr<CAudioParamInfo> rangeInfo(double lo, double hi) {
    auto info = std::make_unique<CAudioParamInfo>();
    info->elementSize = 1;
    info->minValues.add(lo);
    info->maxValues.add(hi);
    return info;
}

} // namespace audiotest
