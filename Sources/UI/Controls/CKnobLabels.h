// The value labels of a hovered knob ("ui:knob-labels"): one caption per value of the child list
// ".scale", placed on 0.7 of a circle around the knob's rotation centre (first value lower left,
// middle value straight above, last lower right) over a background picture. The knob makes it
// while hovered and releases it afterwards. Main thread only, except draw (render workers).
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Controls/CPicture.h"

#include <cstdint>
#include <vector>

namespace kel {

class CCaption;
class CValueList;

class CKnobLabels : public CPicture {
public:
    CKnobLabels() = default;
    // Drops the scale reference; the captions are children of the tree. [main thread]
    ~CKnobLabels() override;

    // The picture's registration and "scale-values-change". [main thread]
    static void registerTypeEvents(CObjectTypeRecord& record);

    // The picture's init; the parent's centre fractions, "label-radius", "use-small-circles".
    // [main thread]
    CError* init() override;
    // The children, then the scale reference (listening to "values-changed") and a first layout.
    // [main thread]
    CError* initChilds() override;
    // The picture's update, then the labels' places. [main thread]
    CError* handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) override;
    // The picture, unless small circles are drawn by the captions themselves. [any thread]
    void draw(CSectorMap::CTile* tile) override;

    // The texts changed: rebuild and place. [main thread]
    virtual CError* onScaleValuesChange();

    // Matches the captions to the scale's values (surplus ones released, missing ones made; with
    // small circles only every third value gets one) and places them. [main thread]
    CError* layoutLabels();

    int32_t labelCount() const { return int32_t(m_labels.size()); }  // [main thread]
    CCaption* label(int32_t i) const { return m_labels[size_t(i)]; } // [main thread]

private:
    bool m_dirty = false;
    double m_centerX = 0.0;
    double m_centerY = 0.0;
    std::vector<CCaption*> m_labels; // not owned; null for a value without caption
    double m_labelRadius = 0.0;
    CTarget<CValueList*> m_scale;
    bool m_smallCircles = false;
};

} // namespace kel
