// An input stream that can also tell and set its position (memory readers, file readers, the
// resource reader). It only joins the two interfaces; CPosStream is a virtual base so that a
// class which also derives from another positioned class (the file base) holds it once.
#pragma once

#include "Core/Streams/CInputStream.h"
#include "Core/Streams/CPosStream.h"

namespace kel {

class CPosInputStream : public CInputStream, public virtual CPosStream {
public:
    ~CPosInputStream() override = default; // [audio thread]
};

} // namespace kel
