// An output stream that can also tell and set its position (file writers). It only joins the two
// interfaces; CPosStream is a virtual base so that the file writer holds it once.
#pragma once

#include "Core/Streams/COutputStream.h"
#include "Core/Streams/CPosStream.h"

namespace kel {

class CPosOutputStream : public COutputStream, public virtual CPosStream {
public:
    ~CPosOutputStream() override = default; // [audio thread]
};

} // namespace kel
