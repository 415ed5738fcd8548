// The displayed range and its law: linear and logarithmic mappings with and without a power,
// checked against the formulas evaluated here, the degenerate ranges, and the range that follows
// a parameter's whole range.
#include "ParamBindingSupport.h"

#include "UI/CMinMax.h"

#include <cmath>

using namespace bindtest;

namespace {

// One row drives both directions on their own, and the two need not be inverses. In "linear above
// the top", 15 goes to norm 1.5 unclamped, while position 1.5 comes back as 10, because only
// normToValue holds its result to the ends.
struct LawCase {
    const char* what;
    bool isLog;
    double lo, hi, power;
    double value;    // valueToNorm of this
    double norm;     // expected
    double position; // normToValue of this
    double back;     // expected
};

TEST(MinMaxLaw, MapsValuesAndPositions) {
    // The width of the range 20 to 20000 on the log scale, ln(20000/20). The value 200 then lies
    // at ln(10)/ln(1000), one third of the way.
    const double l = std::log(1000.0);
    const LawCase cases[] = {
        {"linear mid", false, -20, 20, 1, 0, 0.5, 0.5, 0},
        {"linear above the top is not clamped", false, 0, 10, 1, 15, 1.5, 1.5, 10},
        {"linear below the bottom is negative", false, 0, 10, 1, -5, -0.5, -0.5, 0},
        {"power 2: the mid value", false, 0, 10, 2, 5, 0.25, 0.25, 5},
        {"power 2: below the bottom gives 0", false, 0, 10, 2, -5, 0, 0, 0},
        {"equal ends give 0", false, 3, 3, 1, 7, 0, 0.5, 3},
        {"log decade", true, 20, 20000, 1, 200, std::log(10.0) / l, std::log(10.0) / l, 200},
        {"log with min 0: 0 both ways", true, 0, 20000, 1, 1000, 0, 0.7, 0},
        {"log: a value of 0 gives 0", true, 20, 20000, 1, 0, 0, 0, 20},
        {"log: a negative value gives 0", true, 20, 20000, 1, -5, 0, 1, 20000},
        {"log with power 2: a negative value gives 0", true, 20, 20000, 2, -5, 0, 0, 20},
    };
    for (const LawCase& c : cases) {
        SCOPED_TRACE(c.what);
        CMinMax m;
        m.isLog = c.isLog;
        m.minValue = c.lo;
        m.maxValue = c.hi;
        m.scalePower = c.power;
        const double n = m.valueToNorm(c.value);
        // Equal ends would divide by zero and a log of 0 or less is not finite, so those rows must
        // take a path of their own.
        EXPECT_TRUE(std::isfinite(n));
        EXPECT_NEAR(n, c.norm, 1e-12);
        // The tolerance grows with the expected value, 2e-5 at 20000, and does not drop below 1e-9
        // near 0.
        EXPECT_NEAR(m.normToValue(c.position), c.back, 1e-9 * std::max(1.0, std::fabs(c.back)));
    }
}

TEST(MinMaxLaw, PositionsOutsideTheRangeGiveTheEnds) {
    CMinMax m;
    m.minValue = -12;
    m.maxValue = 36;
    m.scalePower = 1;
    // Compared exactly: the end itself must come back, not a value computed close to it.
    EXPECT_EQ(m.normToValue(-0.5), -12.0);
    EXPECT_EQ(m.normToValue(1.5), 36.0);
}

constexpr const char* kRangeTemplates = R"(
    <template name="test-min-max-whole">
        <ui:min-max is-log="false" scale-power="1.0" min="5" max="50">
            <ui:ui-param name="ui-param-param-min-max" bridge="ui.b-fall" group-selector="0"/>
        </ui:min-max>
    </template>
)";

class MinMaxRange : public BindingWorld {
public:
    std::string definitions() const override {
        std::string defs = BindingWorld::definitions();
        // The last closing tag is the one searched for, so the template lands inside the root
        // element.
        defs.insert(defs.rfind("</definitions>"), kRangeTemplates);
        return defs;
    }
};

TEST_F(MinMaxRange, TheWholeParameterRangeComesFromItsBridge) {
    // The template's own min 5 and max 50 differ from both expected ends, so numbers left over
    // from the attributes would show.
    CMinMax* m = editor->add<CMinMax>("test-min-max-whole", "range", {});
    ASSERT_NE(m, nullptr);
    // The falling range 20 .. -20 of "fall".
    EXPECT_DOUBLE_EQ(m->minValue, 20.0);
    // A falling range keeps its order: min stays above max and the ends are not swapped.
    EXPECT_DOUBLE_EQ(m->maxValue, -20.0);
}

} // namespace
