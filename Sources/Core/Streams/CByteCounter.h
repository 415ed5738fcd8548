// An output stream that keeps no byte, only their count: the size a record would take, measured
// by the record's own save, so that the measure and the stored form cannot differ. One thread at
// a time.
#pragma once

#include "Core/Streams/COutputStream.h"

#include <cstdint>

namespace kel {

class CByteCounter : public COutputStream {
public:
    // Counts count bytes; never fails. [audio thread]
    CError* write(const void*, int32_t count) override {
        if (count > 0) m_count += count;
        return nullptr;
    }
    // Bytes written so far. [any thread]
    int64_t count() const { return m_count; }

private:
    int64_t m_count = 0;
};

} // namespace kel
