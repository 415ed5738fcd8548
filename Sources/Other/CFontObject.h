// "font": one face of the shared tree with up to five style variants (0 bold, 1 bold-italic,
// 2 italic, 3 regular, 4 superscript), each loaded from the "file" of a child marked
// "is-font-style" and named after its style. Text views and captions read the variants directly;
// a missing variant is replaced by the regular one (variant). Main thread; read-only afterwards.
#pragma once

#include "Core/Base/CArray.h"
#include "Core/Objects/CObject.h"

namespace kel {

class CFont;

class CFontObject : public CObject {
public:
    static constexpr int32_t kVariantCount = 5;
    static constexpr int32_t kRegular = 3;
    static constexpr int32_t kSuperscript = 4;

    CFontObject() = default;
    // Destroys every variant. [main thread]
    ~CFontObject() override;

    // Builds the variants from the style children in order; an unknown style name or a failed
    // load stops there with the error (a later child of the same style replaces an earlier one).
    // [main thread]
    CError* initChilds() override;

    // The variant of a style index, or null. [any thread]
    CFont* variantAt(int32_t index) const {
        return index >= 0 && index < m_variants.count() ? m_variants[index] : nullptr;
    }
    // The font to draw with: superscript uses variant 4, else bold and italic select 0..3; a
    // missing variant is replaced by the regular one. [any thread]
    CFont* variant(bool bold, bool italic, bool superscript) const;
    int32_t variantCount() const { return m_variants.count(); } // [any thread]

    static void registerTypeEvents(CObjectTypeRecord& record); // [main thread]

private:
    CArray<CFont*> m_variants;
};

} // namespace kel
