// The displayed range and its law: linear and logarithmic mappings with and without a power,
// checked against the formulas evaluated here, the degenerate ranges, and the range that follows
// a parameter's whole range.
#include "UI/Support/ParamBindingSupport.h"

#include "UI/Binding/CMinMax.h"

#include <cmath>

namespace minmaxtest {

using namespace bindtest;

namespace {

// One row checks two separate directions. The position need not be the norm of the value, nor the
// way back its inverse: the row with 15 on a 0 to 10 range expects 1.5, while position 1.5 gives
// 10.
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
    // The log range 20 to 20000 spans ln(20000 / 20) = ln 1000. The value 200 lies one decade up,
    // so its norm is ln 10 / ln 1000, one third.
    const double l = std::log(1000.0);
    // With power 2 the value 5 on 0 to 10 gives (5 / 10) squared = 0.25, and back 10 times the
    // root of 0.25 = 5. The value -5 gives -0.5 with power 1 but 0 with power 2, where squaring
    // would otherwise turn it into a positive norm.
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
        // Equal ends would divide by zero, and the logarithm of 0 or of a negative number is not
        // finite, so finiteness is checked on its own.
        EXPECT_TRUE(std::isfinite(n));
        EXPECT_NEAR(n, c.norm, 1e-12);
        // The tolerance grows with the expected value: 1e-9 up to a size of 1, but 2e-5 for 20000,
        // where rounding in the exponential is larger too.
        EXPECT_NEAR(m.normToValue(c.position), c.back, 1e-9 * std::max(1.0, std::fabs(c.back)));
    }
}

// Only the way from position to value is held at the ends. Without that, -0.5 on this range of 48
// would give -36, and 1.5 would give 60. The table above shows that valueToNorm may leave 0 to 1
// on a linear range.
TEST(MinMaxLaw, PositionsOutsideTheRangeGiveTheEnds) {
    CMinMax m;
    m.minValue = -12;
    m.maxValue = 36;
    m.scalePower = 1;
    EXPECT_EQ(m.normToValue(-0.5), -12.0);
    EXPECT_EQ(m.normToValue(1.5), 36.0);
}

// The first template binds one parameter for the whole range, the second one parameter for each
// end, on elements 0 and 2 of the same bridge. The plain range has no parameter and starts with
// min 5 above max 0, which the attribute steps rely on.
constexpr const char* kRangeTemplates = R"(
    <template name="test-min-max-whole">
        <ui:min-max is-log="false" scale-power="1.0" min="5" max="50">
            <ui:ui-param name="ui-param-param-min-max" bridge="ui.b-fall" group-selector="0"/>
        </ui:min-max>
    </template>
    <template name="test-min-max-pair">
        <core:object>
            <test:event-recorder name="events" targets="^pair|^plain" events="min-max-update"/>
            <ui:min-max name="pair" is-log="false" scale-power="1.0" min="5" max="50">
                <ui:ui-param name="ui-param-min" bridge="ui.b-band" group-selector="0" element="0"/>
                <ui:ui-param name="ui-param-max" bridge="ui.b-band" group-selector="0" element="2"/>
            </ui:min-max>
            <ui:min-max name="plain" is-log="false" scale-power="1.0" min="5" max="0"/>
        </core:object>
    </template>
)";

class MinMaxRange : public BindingWorld {
public:
    std::string definitions() const override {
        std::string defs = BindingWorld::definitions();
        // The templates must land inside the root element, hence the search for the last closing
        // tag. If the base definitions had no such tag, the insert would throw std::out_of_range.
        defs.insert(defs.rfind("</definitions>"), kRangeTemplates);
        return defs;
    }
};

TEST_F(MinMaxRange, TheWholeParameterRangeComesFromItsBridge) {
    CMinMax* m = editor->add<CMinMax>("test-min-max-whole", "range", {});
    ASSERT_NE(m, nullptr);
    // The falling range 20 .. -20 of "fall".
    EXPECT_DOUBLE_EQ(m->minValue, 20.0);
    // The template's own 5 and 50 are replaced by the bridge's range, and the ends are not sorted:
    // min stays above max.
    EXPECT_DOUBLE_EQ(m->maxValue, -20.0);
}

// Adds the pair, the plain range and a recorder set to hear both, so a test should touch one range
// at a time between two calls of updates().
class MinMaxEvents : public MinMaxRange {
public:
    void SetUp() override {
        MinMaxRange::SetUp();
        holder = editor->add<CObject>("test-min-max-pair", "holder", {});
        ASSERT_NE(holder, nullptr);
        pair = dynamic_cast<CMinMax*>(holder->findChild(CString("pair")));
        plain = dynamic_cast<CMinMax*>(holder->findChild(CString("plain")));
        events = dynamic_cast<kel::test::CEventRecorder*>(holder->findChild(CString("events")));
        ASSERT_TRUE(pair && plain && events);
        // Building the holder may already announce ranges. Emptying the recorder makes the first
        // updates() count only what the test does.
        events->take();
    }
    void setAttr(CObject* o, const char* name, const char* value) {
        ASSERT_EQ(takeMessage(o->setAttr(CString(name), CString(value), true)), "");
    }
    CUIParam* child(const char* name) { return dynamic_cast<CUIParam*>(pair->findChild(CString(name))); }
    // Counts, then empties the recorder, so each call returns the updates since the previous one.
    // Calling it twice for one step would give 0 the second time.
    int updates() {
        const int n = events->count("min-max-update");
        events->take();
        return n;
    }

    CObject* holder = nullptr;
    CMinMax* pair = nullptr;
    CMinMax* plain = nullptr;
    kel::test::CEventRecorder* events = nullptr;
};

TEST_F(MinMaxEvents, AnAttributeEqualWithinTheToleranceSendsNothing) {
    struct Step {
        const char* attr;
        const char* value;
        int updates;
        double min, max;
    };
    // The rows build on each other: each states the range left after all steps so far.
    // 5.00000000001 is 1e-11 away from 5, far above a tolerance of about 2.2e-15, so it is
    // announced. For 0 against 1e-300 the tolerance shrinks with the sum to about 2e-316, so even
    // that tiny step counts.
    const Step steps[] = {
        {"min", "5", 0, 5, 0},
        {"min", "5.000000000000001", 0, 5, 0}, // 0.9e-15 apart: within (5 + 5) x 2.2204461e-16
        {"min", "5.00000000001", 1, 5.00000000001, 0},
        {"max", "0", 0, 5.00000000001, 0},
        {"max", "-0", 0, 5.00000000001, 0},
        {"max", "not a number", 0, 5.00000000001, 0}, // counts as 0
        {"max", "1e-300", 1, 5.00000000001, 1e-300},  // a zero and a tiny number differ
        {"scale-power", "1", 0, 5.00000000001, 1e-300},
        {"scale-power", "2", 1, 5.00000000001, 1e-300},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.attr) + " = " + s.value);
        setAttr(plain, s.attr, s.value);
        EXPECT_EQ(updates(), s.updates);
        // An exact comparison, on purpose: a value within the tolerance must not be stored, so min
        // remains 5 itself and does not drift through steps too small to announce.
        EXPECT_EQ(plain->minValue, s.min);
        EXPECT_EQ(plain->maxValue, s.max);
    }
}

TEST_F(MinMaxEvents, APairWithOneInactiveParameterGivesAnEmptyRangeOnce) {
    // Both active: the display values of "band" elements 0 and 2 in group 0 (defaults 1 and 3).
    EXPECT_EQ(pair->minValue, 1.0);
    EXPECT_EQ(pair->maxValue, 3.0);
    // One missing end empties the whole range: min goes to 0 as well, although its own parameter
    // is still active. Both ends change, yet one update is sent.
    setAttr(child("ui-param-max"), "element", "-1"); // inactive
    EXPECT_FALSE(pair->isMaxActive);
    EXPECT_EQ(pair->minValue, 0.0);
    EXPECT_EQ(pair->maxValue, 0.0);
    EXPECT_EQ(updates(), 1);
    // Already (0, 0): neither the other one going nor the first coming back is announced.
    setAttr(child("ui-param-min"), "element", "-1");
    EXPECT_EQ(updates(), 0);
    setAttr(child("ui-param-max"), "element", "2");
    EXPECT_TRUE(pair->isMaxActive);
    EXPECT_EQ(updates(), 0);
    // The max parameter is active again and would read 3, but the min parameter is not, so the
    // range stays empty.
    EXPECT_EQ(pair->maxValue, 0.0);
    // Both active again: the real range, announced once.
    setAttr(child("ui-param-min"), "element", "0");
    EXPECT_EQ(pair->minValue, 1.0);
    EXPECT_EQ(pair->maxValue, 3.0);
    EXPECT_EQ(updates(), 1);
    // A value change of a bound parameter moves the range.
    const double v = 7.0;
    // Element 2 is the one bound to the upper end, so only max moves, from 3 to 7.
    bridge("b-band")->setValues(0, 2, &v);
    EXPECT_NEAR(pair->maxValue, 7.0, 1e-9); // through the converter's display form
    EXPECT_EQ(updates(), 1);
}

} // namespace

} // namespace minmaxtest
