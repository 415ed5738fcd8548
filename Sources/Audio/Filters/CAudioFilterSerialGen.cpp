/*
 * Chains generators by letting each item append its stages to the same list, in child order. Items
 * load their generator and adjustment lists in init; generate then gives each one its own adjusted
 * copy of the caller's values.
 */
#include "Audio/Filters/CAudioFilterSerialGen.h"

#include <cmath>

#define KEL_SOURCE "Sources/Audio/Filters/CAudioFilterSerialGen"

namespace kel {

CError* CAudioFilterSerialGenItem::init() {
    KEL_TRY(CObject::init());
    KEL_TRY(findObjectByAttr(generator, CString("fltgen"), true));
    parseFilterNumberList(getAttrString("adjust"), adjust, 1.0);
    parseFilterNumberList(getAttrString("adjust-pow"), adjustPow, 1.0);
    return nullptr;
}

CError* CAudioFilterSerialGen::initChilds() {
    KEL_TRY(CObject::initChilds());
    m_items.clear();
    for (CObject* child : children())
        if (auto* item = dynamic_cast<CAudioFilterSerialGenItem*>(child)) m_items.add(item);
    return nullptr;
}

void CAudioFilterSerialGen::generate(CDCDAWKernelList& list, const CAudioFilterGenParams& params,
                                     CDCDAWContext* context, double rate) const {
    CArray<double> scratch; // inline room for 8 values, the pool beyond
    scratch.setCount(params.valueCount);
    // Everything but the value pointer is passed on as received. Each item starts again from
    // params.values, so adjustments do not build up from one item to the next.
    CAudioFilterGenParams itemParams = params;
    itemParams.values = scratch.data();
    for (const CAudioFilterSerialGenItem* item : m_items) {
        if (!item->generator) continue;
        for (int32_t i = 0; i < params.valueCount; ++i) {
            const double p = i < item->adjustPow.count() ? item->adjustPow[i] : 1.0;
            const double a = i < item->adjust.count() ? item->adjust[i] : 1.0;
            // The power comes before the factor: 4 with power 0.5 and factor 3 gives 6. Positions
            // beyond the end of a list use 1.0, and a power of 0 makes the factor a fixed value.
            scratch[i] = std::pow(params.values[i], p) * a;
        }
        item->generator->generate(list, itemParams, context, rate);
    }
}

} // namespace kel
