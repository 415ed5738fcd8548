// The enumeration and text converters: state names from the converter or from the parameter's
// info, matching typed text by name, short name, boolean word, integer and hexadecimal number,
// the "Reserve"/"Rsv" texts outside the lists, and item texts of text parameters. The parameters
// are the product's own kinds, declared as definitions.
#include "AudioTestSupport.h"

#include "Audio/Params/CAudioParamData.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/Converters/CAudioParamConverterEnum.h"

#include <gtest/gtest.h>

namespace enumconvertertest {

namespace {

using namespace audiotest;

constexpr const char* kFilterTypes =
    "Off;Peaking;Peaking Inv|PeakInv;Peaking Hrm|PeakHrm;Peaking Plain|PeakPln;Lo-shelf|Lo-shlf;"
    "Hi-shelf|Hi-shlf;Lo-pass 12|LP12;Hi-pass 12|HP12;Lo-pass 24|LP24;Hi-pass 24|HP24;Notch;Notch 4|Notch4;"
    "Notch 8|Notch8;Peaking 4|Peak4;Peaking 8|Peak8;Bandpass|BPass;Lo-pass 6|LP6;Hi-pass 6|HP6";

std::string definitions() {
    return std::string(R"(<definitions><core:object name="audio">
        <core:object name="paramcvt">
            <audio:cvt-enum name="enum" state-names="" is-boolean="" is-discrete="true" label=""/>
            <audio:cvt-enum name="enum-enable" state-names="Off;On" is-boolean="true" is-discrete="true"/>
            <audio:cvt-enum name="enum-named" state-names="Encoder;Decoder|Dec;Lo-shelf|Lo-shlf"/>
            <audio:cvt-text name="text" is-discrete="true"/>
        </core:object>
        <audio:param name="mode" element-size="1" converter="shared::audio.paramcvt.enum" min-values="0"
                     max-values="20" def-values="0" state-names=")") +
           kFilterTypes + R"("/>
        <audio:param name="mode1" element-size="1" converter="shared::audio.paramcvt.enum" min-values="1"
                     max-values="21" def-values="1" state-names=")" +
           kFilterTypes + R"("/>
        <audio:param name="oversampling" element-size="1" converter="shared::audio.paramcvt.enum"
                     min-values="0" max-values="4" def-values="1" state-names="Auto;1X;2X;4X;8X"/>
        <audio:param name="count" element-size="1" converter="shared::audio.paramcvt.enum" min-values="0"
                     max-values="100" def-values="5"/>
        <audio:param name="solo" element-size="1" converter="shared::audio.paramcvt.enum-enable"
                     min-values="0" max-values="1" def-values="0"/>
        <audio:param name="coder" element-size="1" converter="shared::audio.paramcvt.enum-named"
                     min-values="0" max-values="5" def-values="0" state-names="A;B;C;D|dd"/>
    </core:object></definitions>)";
}

class EnumConverter : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tree.error.empty()) << tree.error[0]; }
    const CAudioParamInfo& info(const std::string& name) {
        const auto* def = tree.find<CAudioParamDef>(("audio." + name).c_str());
        return def->info();
    }
    const CAudioParamConverter& cvt(const CAudioParamInfo& i) { return *i.converters[0]; }

    AudioTree tree{definitions()};
};

TEST_F(EnumConverter, StateNameListsOfTheConverter) {
    const auto* enable = tree.find<CAudioParamConverterEnum>("audio.paramcvt.enum-enable");
    const auto* named = tree.find<CAudioParamConverterEnum>("audio.paramcvt.enum-named");
    const auto* plain = tree.find<CAudioParamConverterEnum>("audio.paramcvt.enum");
    ASSERT_TRUE(enable && named && plain);
    EXPECT_TRUE(enable->isBoolean());
    EXPECT_FALSE(plain->isBoolean());
    EXPECT_TRUE(plain->isDiscrete());
    ASSERT_EQ(enable->stateNames().count(), 2);
    EXPECT_EQ(str(enable->stateNames()[1]), "On");
    EXPECT_EQ(str(enable->stateShortNames()[1]), "On");
    ASSERT_EQ(named->stateNames().count(), 3);
    EXPECT_EQ(str(named->stateNames()[0]), "Encoder");
    EXPECT_EQ(str(named->stateShortNames()[0]), "Encoder");
    EXPECT_EQ(str(named->stateNames()[1]), "Decoder");
    EXPECT_EQ(str(named->stateShortNames()[1]), "Dec");
    EXPECT_EQ(str(named->stateShortNames()[2]), "Lo-shlf");
    EXPECT_EQ(plain->stateNames().count(), 0);
}

TEST_F(EnumConverter, StateNamesAreRebuiltWholeWhenSetAgain) {
    auto* named = tree.find<CAudioParamConverterEnum>("audio.paramcvt.enum-named");
    ASSERT_NE(named, nullptr);
    ASSERT_EQ(named->setAttr(CString("state-names"), CString("Long name here|Abcdefghij;;X"), true), nullptr);
    ASSERT_EQ(named->stateNames().count(), 2);
    EXPECT_EQ(str(named->stateNames()[0]), "Long name here");
    EXPECT_EQ(str(named->stateShortNames()[0]), "Abcdefg");
    EXPECT_EQ(str(named->stateShortNames()[1]), "X");
    ASSERT_EQ(named->setAttr(CString("is-boolean"), CString("true"), true), nullptr);
    EXPECT_TRUE(named->isBoolean());
    ASSERT_EQ(named->setAttr(CString("is-boolean"), CString("maybe"), true), nullptr);
    EXPECT_FALSE(named->isBoolean());
}

struct TextCase {
    const char* param;
    double value;
    int32_t mode;
    const char* text;
};

TEST_F(EnumConverter, ValueToText) {
    const TextCase cases[] = {
        // The info's filter types over 0..20.
        {"mode", 2, 0, "Peaking Inv"},
        {"mode", 2, 2, "PeakInv"},
        {"mode", 2, 1, "Pea"},
        {"mode", 2, 3, "Peaking Inv"},
        {"mode", 4, 2, "PeakPln"},
        {"mode", 1, 2, "Peaking"},
        {"mode", 0, 1, "Off"},
        {"mode", 1.6, 0, "Peaking Inv"}, // rounded
        {"mode", 18, 0, "Hi-pass 6"},
        {"mode", 18, 1, "HP6"},
        {"mode", 19, 0, "Reserve"},
        {"mode", 20, 1, "Rsv"},
        {"mode", -1, 0, "Reserve"},
        {"mode", -1, 1, "Rsv"},
        {"mode", -1, 2, "Reserve"},
        // Over 1..21 the index counts from 1.
        {"mode1", 2, 0, "Peaking"},
        {"mode1", 0, 1, "Rsv"},
        // The converter's own "Off;On".
        {"solo", 1, 0, "On"},
        {"solo", 1, 1, "On"},
        {"solo", 1, 2, "On"},
        {"solo", 1, 3, "On"},
        {"solo", 0, 0, "Off"},
        {"solo", 2, 0, "Reserve"},
        // Converter names first; the info's names go on at the converter's count with their own
        // index, so info names 0..2 are hidden and "D" (index 3) is shown with its short name.
        {"coder", 1, 0, "Decoder"},
        {"coder", 1, 2, "Dec"},
        {"coder", 2, 1, "Lo-"},
        {"coder", 3, 0, "D"},
        {"coder", 3, 2, "dd"},
        {"coder", 4, 0, "Reserve"},
        // No names anywhere: the whole number.
        {"count", 3.6, 0, "4"},
        {"count", 3.6, 1, "4"},
        {"count", -2.5, 0, "-3"},
        {"oversampling", 2, 0, "2X"},
    };
    for (const TextCase& c : cases) {
        const CAudioParamInfo& i = info(c.param);
        EXPECT_EQ(str(cvt(i).valueToText(i, 0, nullptr, c.mode, c.value)), c.text)
            << c.param << " " << c.value << " mode " << c.mode;
    }
}

struct ReadCase {
    const char* param;
    const char* text;
    bool ok;
    double value;       // textToValue
    double parsedValue; // parseText
};

TEST_F(EnumConverter, TextToValueAndParseText) {
    const ReadCase cases[] = {
        // Boolean words and names of "Off;On", case and blanks ignored.
        {"solo", "on", true, 1, 1},
        {"solo", " ON ", true, 1, 1},
        {"solo", "\tOn\r\n", true, 1, 1},
        {"solo", "true", true, 1, 1},
        {"solo", "TRUE", true, 1, 1},
        {"solo", "1", true, 1, 1},
        {"solo", "off", true, 0, 0},
        {"solo", "false", true, 0, 0},
        {"solo", "0", true, 0, 0},
        {"solo", "yes", false, 0, 0},
        {"solo", "", false, 0, 0},
        // Filter types of the info: long names, short names, first seven characters.
        {"mode", "peaking", true, 1, 1},
        {"mode", "PEAKING", true, 1, 1},
        {"mode", "lo-shlf", true, 5, 5},
        {"mode", "Lo-shelf", true, 5, 5},
        {"mode", "peaking inv", true, 2, 2},
        {"mode", "peakinv", true, 2, 2},
        {"mode", "Lo-shlfABC", true, 5, 5}, // its first seven characters spell a short name
        {"mode", "Lo-shelfXYZ", false, 0, 0},
        {"mode", "Peaking Plainly", true, 1, 1}, // "peaking" is the short name of "Peaking"
        {"mode", "Peak8", true, 15, 15},
        {"mode", "19", true, 19, 19},
        {"mode", "25", true, 20, 25}, // an integer is itself; textToValue limits it
        {"mode", "-3", true, 0, -3},
        // Range 1..21: a name counts from round(min), an integer is itself.
        {"mode1", "Peaking", true, 2, 1},
        {"mode1", "1", true, 1, 1},
        {"mode1", "nothing", false, 1, 0},
        // Oversampling: "2X" is no integer but a name; "2" is an integer.
        {"oversampling", "2X", true, 2, 2},
        {"oversampling", "2x", true, 2, 2},
        {"oversampling", "2", true, 2, 2},
        {"oversampling", "auto", true, 0, 0},
        // No names: integers in decimal and hexadecimal only.
        {"count", "#10", true, 16, 16},
        {"count", "$10", true, 16, 16},
        {"count", "0x1F", true, 31, 31},
        {"count", "0X1f", true, 31, 31},
        {"count", "abc", false, 0, 0},
        {"count", "2.5", false, 0, 0},
        {"count", "+2", false, 0, 0},
        {"count", "200", true, 100, 200},
        // The converter's names are tried first, then the info's, each with its own index.
        {"coder", "decoder", true, 1, 1},
        {"coder", "dec", true, 1, 1},
        {"coder", "A", true, 0, 0},
        {"coder", "dd", true, 3, 3},
    };
    for (const ReadCase& c : cases) {
        const CAudioParamInfo& i = info(c.param);
        bool ok = !c.ok;
        EXPECT_EQ(cvt(i).textToValue(i, 0, CString(c.text), &ok), c.value)
            << c.param << " '" << c.text << "'";
        EXPECT_EQ(ok, c.ok) << c.param << " '" << c.text << "'";
        ok = !c.ok;
        EXPECT_EQ(cvt(i).parseText(i, 0, CString(c.text), &ok), c.parsedValue)
            << c.param << " '" << c.text << "'";
        EXPECT_EQ(ok, c.ok) << c.param << " '" << c.text << "'";
    }
}

TEST_F(EnumConverter, TheTextOfAnUnnamedValueReadsBackToAValueShowingIt) {
    struct SpareCase {
        const char* param;
        const char* text;
        bool ok;
        double value;
    };
    const SpareCase cases[] = {
        {"mode", "Reserve", true, 19},         // 19 names over 0..20: 19 is the first without one
        {"mode", " rsv ", true, 19},           // the short display's text, blanks and case ignored
        {"mode1", "RESERVE", true, 20},        // counted from round(min) = 1
        {"coder", "Reserve", true, 4},         // past the longer of the converter's and the info's lists
        {"oversampling", "Reserve", false, 0}, // every value of 0..4 has a name
        {"mode", "Reserved", false, 0},
    };
    for (const SpareCase& c : cases) {
        const CAudioParamInfo& i = info(c.param);
        bool ok = !c.ok;
        const double value = cvt(i).textToValue(i, 0, CString(c.text), &ok);
        EXPECT_EQ(ok, c.ok) << c.param << " '" << c.text << "'";
        EXPECT_EQ(value, c.value) << c.param << " '" << c.text << "'";
        // What a text read gives is shown with the same text again, in every display mode.
        if (!c.ok) continue;
        for (int32_t mode = 0; mode < 4; ++mode)
            EXPECT_EQ(std::string(cvt(i).valueToText(i, 0, nullptr, mode, value).narrowData()),
                      mode == 1 ? "Rsv" : "Reserve")
                << c.param << " mode " << mode;
    }
    // Every value shown as "Reserve" reads back to one shown so: 19 and 20 of "mode".
    const CAudioParamInfo& m = info("mode");
    for (double shown : {19.0, 20.0}) {
        const CString text = cvt(m).valueToText(m, 0, nullptr, 2, shown);
        bool ok = false;
        const double back = cvt(m).textToValue(m, 0, text, &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(std::string(cvt(m).valueToText(m, 0, nullptr, 2, back).narrowData()),
                  std::string(text.narrowData()));
    }
}

TEST_F(EnumConverter, RoundedScaleGivesEachValueItsBand) {
    const CAudioParamInfo& i = info("oversampling"); // 0..4: steps of 0.25
    const CAudioParamConverter& c = cvt(i);
    EXPECT_EQ(c.normalizedToValue(i, 0, 0.0), 0);
    EXPECT_EQ(c.normalizedToValue(i, 0, 0.12), 0);
    EXPECT_EQ(c.normalizedToValue(i, 0, 0.125), 1); // half a step: away from zero
    EXPECT_EQ(c.normalizedToValue(i, 0, 0.6), 2);
    EXPECT_EQ(c.normalizedToValue(i, 0, 0.88), 4);
    EXPECT_DOUBLE_EQ(c.valueToNormalized(i, 0, 3), 0.75);
    EXPECT_DOUBLE_EQ(c.displayToNormalized(i, 0, 9), 1.0);
}

TEST_F(EnumConverter, TextConverterShowsItemTexts) {
    const auto* text = tree.find<CAudioParamConverter>("audio.paramcvt.text");
    ASSERT_NE(text, nullptr);
    const auto i = rangeInfo(0, 8388608);
    CAudioParamData items;
    items.addString(CString("first"));
    CByteBuffer bytes;
    items.addRaw(bytes);
    ASSERT_EQ(items.addString(CString("Default")), 3);
    EXPECT_EQ(str(text->valueToText(*i, 0, &items, 0, 3)), "Default");
    EXPECT_EQ(str(text->valueToText(*i, 0, &items, 2, 2.6)), "Default"); // rounded id
    EXPECT_EQ(str(text->valueToText(*i, 0, &items, 0, 2)), "");          // a raw item
    EXPECT_EQ(str(text->valueToText(*i, 0, &items, 0, 7)), "");          // no such item
    EXPECT_EQ(str(text->valueToText(*i, 0, nullptr, 0, 3)), "");
    for (const char* t : {"", "anything", "12"}) {
        bool ok = false;
        EXPECT_EQ(text->textToValue(*i, 0, CString(t), &ok), 0);
        EXPECT_TRUE(ok);
        ok = false;
        EXPECT_EQ(text->parseText(*i, 0, CString(t), &ok), 0);
        EXPECT_TRUE(ok);
    }
    // Linear scale of the base.
    EXPECT_DOUBLE_EQ(text->normalizedToValue(*i, 0, 0.5), 4194304);
}

} // namespace

} // namespace enumconvertertest
