// Parameter definitions ("audio:param"): the info record their init builds from the attributes
// (format, flags, names, converters, ranges, state and switch names, default values) and every
// error of that init, with the definition's name on its location line.
#include "AudioTestSupport.h"

#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/Converters/CAudioParamConverterGain.h"

#include <gtest/gtest.h>

#include <cmath>

namespace paramdeftest {

namespace {

using namespace audiotest;

// Builds a small definition tree from text for each case and checks the information record that
// the parameter's init leaves behind. The converters come first in the text because the parameter
// refers to them by path. A case supplies only the attributes under test; the tree then holds
// either error lines or a parameter whose record can be read. Later tests follow single attributes
// through that record: flags, ranges, default values, state names and switch values.
constexpr const char* kConverters = R"(<definitions><core:object name="audio"><core:object name="paramcvt">
    <audio:cvt-real name="real" decimals="2"/>
    <audio:cvt-gain name="gain" decimals="1"/>
    <audio:cvt-freq name="freq"/>
    <audio:cvt-enum name="enum"/>
    <audio:cvt-text name="text"/>
</core:object><core:object name="notcvt"/>)";

// The converters and one definition "audio.p" with the given attributes, built after them.
std::string withParam(const std::string& attributes) {
    // The converter text leaves the "audio" object and the definitions element open; the closing
    // tags added here complete it. That places the parameter inside "audio", hence its full name
    // "audio.p".
    return std::string(kConverters) + "<audio:param name=\"p\" " + attributes +
           "/></core:object></definitions>";
}

// A real one-component parameter over 0..10, before the attributes under test.
std::string realParam(const std::string& more) {
    // Default values are left out, so a caller expecting success must supply them; the error rows
    // use the bare form to provoke exactly that failure.
    return "element-size=\"1\" converter=\"shared::audio.paramcvt.real\" min-values=\"0\" "
           "max-values=\"10\" " +
           more;
}

// Owns the tree for one definition. The constructor does not fail a test itself: the caller checks
// the tree's error lines, which are empty on success.
class ParamDef {
public:
    explicit ParamDef(const std::string& attributes) : tree(withParam(attributes)) {}
    // Use only after the error lines were found empty, since the lookup result is cast and
    // dereferenced unchecked. The reference points into the tree and must not outlive this object.
    const CAudioParamInfo& info() const {
        return static_cast<const CAudioParamDef*>(tree.root->findObject(CString("audio.p")))->info();
    }
    AudioTree tree;
};

// Flattens a group into its components: one element of size 2 gives two doubles.
std::vector<double> group(const CAudioParamStorage& s, int32_t g) {
    const double* v = s.groupValues(g);
    return std::vector<double>(v, v + s.elementCount(g) * s.elementSize());
}

// Each row breaks one attribute and expects the exact message, including the gap where an empty or
// missing value is quoted.
TEST(ParamDefInit, ErrorRows) {
    struct Case {
        std::string attributes;
        const char* message;
    };
    // Ends in a blank so that further attributes can be appended directly.
    const std::string real = "converter=\"shared::audio.paramcvt.real\" ";
    // Some rows are less obvious. Element size 3 needs three converters, so with two given the
    // third is reported with an empty name. The object "notcvt" exists but is no converter, and
    // gets the same message as a missing one. Minimum values are counted before maximum values,
    // and equal ends are reported with the index of the element concerned.
    const Case cases[] = {
        {real + "min-values=\"0\" max-values=\"1\" def-values=\"0\"", "Invalid element size  specified."},
        {"element-size=\"0\" " + real, "Invalid element size 0 specified."},
        {"element-size=\"abc\" " + real, "Invalid element size abc specified."},
        {"element-size=\"-2\" " + real, "Invalid element size -2 specified."},
        {"element-size=\"2\" data-type=\"raw\" " + real,
         "Invalid element size 2 for non-float data specified."},
        {"element-size=\"3\" data-type=\"string\" " + real,
         "Invalid element size 3 for non-float data specified."},
        {"element-size=\"3\" converter=\"shared::audio.paramcvt.real\" "
         "converter2=\"shared::audio.paramcvt.real\"",
         "Audio parameter converter '' not found."},
        {"element-size=\"1\" converter=\"shared::audio.paramcvt.none\"",
         "Audio parameter converter 'shared::audio.paramcvt.none' not found."},
        {"element-size=\"1\" converter=\"shared::audio.notcvt\"",
         "Audio parameter converter 'shared::audio.notcvt' not found."},
        {"element-size=\"1\"", "Audio parameter converter '' not found."},
        {"element-size=\"2\" " + real +
             "converter2=\"shared::audio.paramcvt.real\" min-values=\"20\" max-values=\"1 2\"",
         "Not enough minimum values defined 1 (should be 2)."},
        {"element-size=\"2\" " + real +
             "converter2=\"shared::audio.paramcvt.real\" min-values=\"20  30\" max-values=\"40\"",
         "Not enough maximum values defined 1 (should be 2)."},
        {"element-size=\"1\" " + real + "min-values=\"\" max-values=\"1\"",
         "Not enough minimum values defined 0 (should be 1)."},
        {"element-size=\"1\" " + real + "min-values=\"5\" max-values=\"5\" def-values=\"5\"",
         "Zero default min-max values difference detected in element 0."},
        {"element-size=\"2\" " + real +
             "converter2=\"shared::audio.paramcvt.real\" min-values=\"0 5\" max-values=\"1 5\"",
         "Zero default min-max values difference detected in element 1."},
        {"element-size=\"1\" " + real + "min-values=\"low\" max-values=\"1\"",
         "Invalid range value 'low' in element 0."},
        {"element-size=\"1\" " + real + "min-values=\"0\" max-values=\"1kHz\"",
         "Invalid range value '1kHz' in element 0."},
        {realParam("state-names=\"@no-such-list\" def-values=\"0\""),
         "No state names data available in '@no-such-list'."},
        // The grammar of default values: "20" with e = 2 ends at position 2 with one component.
        {"element-size=\"2\" " + real +
             "converter2=\"shared::audio.paramcvt.real\" min-values=\"0 0\" "
             "max-values=\"30000 30000\" def-values=\"20\"",
         "Not enough default elements at pos 2."},
        {"element-size=\"2\" " + real +
             "converter2=\"shared::audio.paramcvt.real\" min-values=\"0 0\" "
             "max-values=\"10 10\" def-values=\"1 2 3\"",
         "Default values parsing error."},
        {realParam("def-values=\"\""), "Default values parsing error."},
        {realParam("def-values=\"1;\""), "Default values parsing error."},
        {realParam("def-values=\"one\""), "Default values parsing error."},
        {realParam(""), "Default values parsing error."},
    };
    for (const Case& c : cases) {
        ParamDef def(c.attributes);
        ASSERT_FALSE(def.tree.error.empty()) << c.attributes;
        // The first line is the message itself; the lines after it are locations.
        EXPECT_EQ(def.tree.error[0], c.message) << c.attributes;
        // The definition's own location line names it.
        bool named = false;
        // Searches all lines, as the definition's location need not stand at a fixed place. The
        // suffix " // audio.p" is 11 characters long, and the size test keeps the subtraction from
        // wrapping on a shorter line.
        for (const std::string& line : def.tree.error)
            named = named || (line.rfind("Audio/CAudioParamDef.cpp(", 0) == 0 && line.size() >= 11 &&
                              line.compare(line.size() - 11, 11, " // audio.p") == 0);
        EXPECT_TRUE(named) << c.attributes << ": " << def.tree.error[1];
    }
}

TEST(ParamDefInit, FormatFlagsAndNames) {
    ParamDef def("element-size=\"1\" data-type=\"String\" converter=\"shared::audio.paramcvt.real\" "
                 "min-values=\"-5\" max-values=\"5\" def-values=\"1\" is-single-group=\"true\" "
                 "visual-name=\"Output gain\" param-registry=\"plugin.param-registry-dynmode\"");
    ASSERT_TRUE(def.tree.error.empty()) << def.tree.error[0];
    const CAudioParamInfo& info = def.info();
    EXPECT_EQ(info.elementSize, 1);
    // An unrecognised type is no error: it falls back to 0, the number type.
    EXPECT_EQ(info.dataType, 0); // "String" is not "string"
    EXPECT_TRUE(info.isSingleGroup);
    EXPECT_FALSE(info.isSingleElement);
    EXPECT_EQ(str(info.visualName), "Output gain");
    EXPECT_EQ(str(info.name), "audio.p");
    // Kept as plain text: init succeeds although the definitions given here contain no such
    // registry.
    EXPECT_EQ(str(info.registryName), "plugin.param-registry-dynmode");
    ASSERT_EQ(info.converters.count(), 1);
    // The record points at the shared converter object itself, not at a copy.
    EXPECT_EQ(info.converters[0], def.tree.root->findObject(CString("shared::audio.paramcvt.real")));
    EXPECT_EQ(info.minValues[0], -5);
    EXPECT_EQ(info.maxValues[0], 5);
    // The default storage has the info's format.
    EXPECT_EQ(info.defaultValues.elementSize(), 1);
    EXPECT_EQ(info.defaultValues.dataType(), 0);
    EXPECT_TRUE(info.defaultValues.isSingleGroup());
    EXPECT_FALSE(info.defaultValues.isSingleElement());
}

TEST(ParamDefInit, GlobalStorableAndPersistentFlags) {
    struct Case {
        const char* flags;
        bool global, storable, persistent;
    };
    // Storable and persistent each imply global, even against an explicit "false". When both are
    // set, persistent wins and storable is cleared, as the last row shows.
    const Case cases[] = {
        {"", false, false, false},
        {"is-global=\"true\"", true, false, false},
        {"is-storable=\"true\"", true, true, false},
        {"is-persistent=\"true\"", true, false, true},
        {"is-persistent=\"true\" is-storable=\"true\" is-global=\"false\"", true, false, true},
    };
    for (const Case& c : cases) {
        ParamDef def(realParam(std::string(c.flags) + " def-values=\"0\""));
        ASSERT_TRUE(def.tree.error.empty()) << c.flags << ": " << def.tree.error[0];
        EXPECT_EQ(def.info().isGlobal, c.global) << c.flags;
        EXPECT_EQ(def.info().isStorable, c.storable) << c.flags;
        EXPECT_EQ(def.info().isPersistent, c.persistent) << c.flags;
    }
}

TEST(ParamDefInit, RangesReadThroughTheConverters) {
    // Two components; two blanks between the numbers give no empty piece; surplus numbers are
    // ignored; gains are written in decibels.
    ParamDef def("element-size=\"2\" converter=\"shared::audio.paramcvt.freq\" "
                 "converter2=\"shared::audio.paramcvt.gain\" "
                 "min-values=\"20  -30 99\" max-values=\"20k 30\" def-values=\"1000 0\"");
    ASSERT_TRUE(def.tree.error.empty()) << def.tree.error[0];
    const CAudioParamInfo& info = def.info();
    // Three minimum numbers were written for two components; the 99 must not add a third entry.
    ASSERT_EQ(info.minValues.count(), 2);
    ASSERT_EQ(info.maxValues.count(), 2);
    EXPECT_EQ(info.minValues[0], 20);
    // The frequency converter reads "20k" as 20000, so a range accepts the same notation as the
    // converter.
    EXPECT_EQ(info.maxValues[0], 20000);
    // Decibels become factors by 10^(dB/20): -30 gives 10^-1.5, about 0.0316, and 30 gives about
    // 31.6. The second tolerance is wider because the value is larger.
    EXPECT_NEAR(info.minValues[1], std::pow(10.0, -1.5), 1e-15);
    EXPECT_NEAR(info.maxValues[1], std::pow(10.0, 1.5), 1e-13);
    EXPECT_EQ(info.converterNames.count(), 2);
    EXPECT_EQ(str(info.converterNames[1]), "shared::audio.paramcvt.gain");
    // The default element: 1000 Hz and 0 dB as a factor of 1.
    EXPECT_EQ(group(info.defaultValues, 0), (std::vector<double>{1000, 1}));
    // An upside-down range is accepted.
    ParamDef reversed(
        "element-size=\"1\" converter=\"shared::audio.paramcvt.real\" min-values=\"10\" max-values=\"0\" "
        "def-values=\"12\"");
    ASSERT_TRUE(reversed.tree.error.empty()) << reversed.tree.error[0];
    // With the range written as 10 to 0, the default 12 is still limited to the larger end, 10.
    EXPECT_EQ(group(reversed.info().defaultValues, 0), (std::vector<double>{10}));
}

TEST(ParamDefInit, StringAndRawParameters) {
    ParamDef names("element-size=\"1\" data-type=\"string\" converter=\"shared::audio.paramcvt.text\" "
                   "min-values=\"\" max-values=\"\" def-values=\"L,R,IN3\"");
    ASSERT_TRUE(names.tree.error.empty()) << names.tree.error[0];
    const CAudioParamInfo& info = names.info();
    EXPECT_EQ(info.dataType, 1);
    // Empty range texts are an error for numbers, but a string parameter does not read them and
    // gets the fixed range 0 to 8388608.
    EXPECT_EQ(info.minValues[0], 0);
    EXPECT_EQ(info.maxValues[0], 8388608);
    ASSERT_EQ(info.defaultValues.groupCount(), 1);
    // Commas separate elements, so the three names are three elements of one group.
    ASSERT_EQ(info.defaultValues.elementCount(0), 3);
    // The storage holds an item id per element; the text itself comes from the item table through
    // that id.
    EXPECT_EQ(str(info.defaultValues.items().getString(info.defaultValues.itemId(0, 2))), "IN3");

    // An empty default text is one group holding one empty text.
    ParamDef empty(
        "element-size=\"1\" data-type=\"string\" converter=\"shared::audio.paramcvt.text\" def-values=\"\"");
    ASSERT_TRUE(empty.tree.error.empty()) << empty.tree.error[0];
    ASSERT_EQ(empty.info().defaultValues.groupCount(), 1);
    ASSERT_EQ(empty.info().defaultValues.elementCount(0), 1);
    EXPECT_EQ(str(empty.info().defaultValues.items().getString(empty.info().defaultValues.itemId(0, 0))), "");

    ParamDef raw(
        "element-size=\"1\" data-type=\"raw\" converter=\"shared::audio.paramcvt.real\" min-values=\"0\" "
        "max-values=\"1\" def-values=\"0\"");
    ASSERT_TRUE(raw.tree.error.empty()) << raw.tree.error[0];
    EXPECT_EQ(raw.info().dataType, 2);
    EXPECT_EQ(raw.info().maxValues[0], 8388608); // the texts are not read for raw data
    ASSERT_EQ(raw.info().defaultValues.elementCount(0), 1);
    // The default element refers to an item of the raw kind, although the attribute was the text
    // "0".
    EXPECT_EQ(raw.info().defaultValues.items().findItem(raw.info().defaultValues.itemId(0, 0))->getType(),
              CAudioParamDataItem::kTypeRaw);
}

TEST(ParamDefInit, DefaultValuesGrammar) {
    ParamDef list(realParam("def-values=\"0,0,0\""));
    ASSERT_TRUE(list.tree.error.empty());
    ASSERT_EQ(list.info().defaultValues.groupCount(), 1);
    EXPECT_EQ(list.info().defaultValues.elementCount(0), 3);
    // The default count is the number of elements in group 0, here 3.
    EXPECT_EQ(list.info().defaultValues.defaultCount(), 3);

    // A semicolon starts a new group, where a comma would start a new element of the same group.
    ParamDef groups(realParam("def-values=\"1;2\""));
    ASSERT_TRUE(groups.tree.error.empty());
    ASSERT_EQ(groups.info().defaultValues.groupCount(), 2);
    EXPECT_EQ(group(groups.info().defaultValues, 1), (std::vector<double>{2}));
    EXPECT_EQ(groups.info().defaultValues.defaultCount(), 1); // rows from group 0

    ParamDef pair("element-size=\"2\" converter=\"shared::audio.paramcvt.real\" "
                  "converter2=\"shared::audio.paramcvt.real\" "
                  "min-values=\"0 0\" max-values=\"30000 30000\" def-values=\"20 20000\"");
    ASSERT_TRUE(pair.tree.error.empty()) << pair.tree.error[0];
    // A blank separates the components of one element, so this is a single pair and not two
    // elements.
    EXPECT_EQ(group(pair.info().defaultValues, 0), (std::vector<double>{20, 20000}));

    // Each real default is the user's entry through the converter: limited, in its units.
    ParamDef limited(realParam("def-values=\"99,-4,2.5\""));
    ASSERT_TRUE(limited.tree.error.empty());
    // 99 is cut to the maximum 10 and -4 raised to the minimum 0; 2.5 lies inside and stays.
    EXPECT_EQ(group(limited.info().defaultValues, 0), (std::vector<double>{10, 0, 2.5}));
    ParamDef gain(
        "element-size=\"1\" converter=\"shared::audio.paramcvt.gain\" min-values=\"-30\" max-values=\"30\" "
        "def-values=\"-6\"");
    ASSERT_TRUE(gain.tree.error.empty());
    // The default is stored as a factor, not in decibels: 10^(-6/20) is about 0.501.
    EXPECT_NEAR(group(gain.info().defaultValues, 0)[0], 0.5011872336272722, 1e-15);
    ParamDef mode(
        "element-size=\"1\" converter=\"shared::audio.paramcvt.enum\" min-values=\"0\" max-values=\"20\" "
        "state-names=\"Off;Peaking;Lo-shelf|Lo-shlf\" def-values=\"Peaking,lo-shlf,2\"");
    ASSERT_TRUE(mode.tree.error.empty()) << mode.tree.error[0];
    // "Peaking" is state 1. "lo-shlf" matches the short name of state 2 in spite of its case, and
    // the plain number 2 gives the same state.
    EXPECT_EQ(group(mode.info().defaultValues, 0), (std::vector<double>{1, 2, 2}));
}

TEST(ParamDefInit, StateNames) {
    // The two lists run in parallel: entry n of the short names belongs to entry n of the names.
    struct Case {
        const char* text;
        std::vector<std::string> names, shortNames;
    };
    // Semicolons separate states and empty pieces are dropped. A bar separates the name from its
    // short name; anything after a second bar is ignored. Without a short name the name itself
    // serves, and without a name the short one does. Short names are cut to seven characters:
    // "Band pass filter" becomes "Band pa". A piece of bars alone is kept as a name with an empty
    // short name.
    const Case cases[] = {
        {"", {}, {}},
        {"A;;B", {"A", "B"}, {"A", "B"}},
        {" A |x", {"A"}, {"x"}},
        {"Lo-shelf|Lo-shlf", {"Lo-shelf"}, {"Lo-shlf"}},
        {"Peaking Plain", {"Peaking Plain"}, {"Peaking"}},
        {"Bandpass|Band pass filter|x", {"Bandpass"}, {"Band pa"}},
        {"Off;||;On", {"Off", "||", "On"}, {"Off", "", "On"}},
        {"|Short", {"Short"}, {"Short"}},
        {"3 dB;6 dB;9 dB", {"3 dB", "6 dB", "9 dB"}, {"3 dB", "6 dB", "9 dB"}},
    };
    for (const Case& c : cases) {
        ParamDef def(realParam("def-values=\"0\" state-names=\"" + std::string(c.text) + "\""));
        ASSERT_TRUE(def.tree.error.empty()) << c.text << ": " << def.tree.error[0];
        const CAudioParamInfo& info = def.info();
        std::vector<std::string> names, shortNames;
        // The whole lists are collected and compared, so a surplus or missing entry fails as well
        // as a wrong one.
        for (const CString& n : info.stateNames) names.push_back(str(n));
        for (const CString& n : info.stateShortNames) shortNames.push_back(str(n));
        EXPECT_EQ(names, c.names) << c.text;
        EXPECT_EQ(shortNames, c.shortNames) << c.text;
    }
}

TEST(ParamDefInit, SwitchValuesAndNames) {
    struct Case {
        const char* values;
        const char* names;
        std::vector<double> switchValues;
        std::vector<std::string> switchNames;
    };
    // The values decide how many names are needed: missing names are filled with empty texts, and
    // without usable values the names are dropped too. In "1,,2" with "a,,b,c" the empty pieces
    // vanish on both sides, leaving two values and three names.
    const Case cases[] = {
        {"", "Off", {}, {}},
        {"0", "Off", {0}, {"Off"}},
        {"5", "", {5}, {""}},
        {"1,2", "a", {1, 2}, {"a", ""}},
        {"1,,2", "a,,b,c", {1, 2}, {"a", "b", "c"}}, // empty pieces dropped, surplus names kept
        {"1,x", "a,b", {}, {}},                      // one unreadable value discards them all
        {"1, 2", "a,b", {}, {}},                     // pieces are not trimmed
        {"-1e3,0.5", "Min,Half", {-1000, 0.5}, {"Min", "Half"}},
    };
    for (const Case& c : cases) {
        // The default value is valid in every row, so an init error could only come from the
        // switch attributes.
        ParamDef def(realParam(std::string("def-values=\"0\" switch-values=\"") + c.values +
                               "\" switch-names=\"" + c.names + "\""));
        // Unreadable switch values must not fail the definition; they only leave both lists empty.
        ASSERT_TRUE(def.tree.error.empty()) << c.values << ": " << def.tree.error[0];
        const CAudioParamInfo& info = def.info();
        std::vector<double> values(info.switchValues.begin(), info.switchValues.end());
        std::vector<std::string> names;
        for (const CString& n : info.switchNames) names.push_back(str(n));
        EXPECT_EQ(values, c.switchValues) << c.values;
        EXPECT_EQ(names, c.switchNames) << c.values;
    }
}

} // namespace

} // namespace paramdeftest
