// Fuzz target for palette data, which arrives in presets and in the host's saved state. Whatever
// the bytes hold must apply or fail without a crash, never leave the palette applying, and leave
// every colour with a ramp; the data the palette then writes must pass the shared settings' check
// and apply again without an error.
#include "PaletteFuzzSupport.h"

#include "Core/Streams/CWriteSeqBuffer.h"
#include "Other/CColor.h"
#include "Other/PaletteData.h"

using namespace kel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    CDynamicPalette* p = palettefuzz::palette();
    CError::destroy(p->applyPaletteBytes(palettefuzz::bufferOf(data, size)));
    if (p->isApplyingData()) std::abort();
    for (const char* name : {"Panel", "PanelAlias_Hover", "Grad", "Tone", "FlatPanels", "Copy"})
        if (!p->getColor(CString(name), 0.5)->ramp) std::abort();
    CWriteSeqBuffer out;
    if (CError* e = p->writePaletteData(out)) {
        CError::destroy(e);
        std::abort();
    }
    CByteBuffer again;
    out.moveTo(again);
    // What the palette writes is what the shared settings accept.
    if (!isWellFormedPaletteData(again.data(), again.size())) std::abort();
    if (CError* e = p->applyPaletteBytes(again)) {
        CError::destroy(e);
        std::abort();
    }
    return 0;
}
