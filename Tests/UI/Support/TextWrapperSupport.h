// A text wrapper without a view for the text tests: it records its redraw requests and runs on
// the synthetic font (Support/SyntheticFont.h) at a scale the test sets. Test code only.
#pragma once

#include "Support/KelTestSupport.h"
#include "Support/SyntheticFont.h"
#include "UI/Text/CTextWrapper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace texttest {

class CRecordingWrapper : public kel::CTextWrapper {
public:
    struct Rect {
        double x, y, w, h;
    };
    std::vector<Rect> redraws;
    int fullRedraws = 0;
    int layoutRequests = 0;

protected:
    void requestRedraw(double x, double y, double w, double h) override { redraws.push_back({x, y, w, h}); }
    void requestFullRedraw() override { ++fullRedraws; }
    void requestLayoutUpdate() override { ++layoutRequests; }
};

using kel::test::str;

// The wrapper on the synthetic font: left aligned, top, 200 pixels wide, scale 1.
class TextFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(shared.ok);
        ASSERT_NE(shared.font(), nullptr);
        ASSERT_EQ(w.setFontObject(shared.font()), nullptr);
        w.setTextAlignment(kel::CTextWrapper::kAlignLeft);
        w.setAvailableWidth(200);
        w.setAvailableHeight(100);
    }
    // Runs of the first line of a paragraph as "char:variant:selector" (images "img").
    std::vector<std::string> runsOf(int32_t p, int32_t line = 0) {
        w.update();
        std::vector<std::string> out;
        const kel::CTextParagraph& record = w.paragraph(p);
        if (line >= record.lineCount()) return out;
        const kel::CTextLine* l = record.line(line);
        const kel::CString& text = record.text;
        for (const kel::CTextRun& r : l->runs) {
            std::string s;
            if (r.isChar) {
                const char32_t c = r.charIndex < text.length() ? text.charAt(r.charIndex) : U'?';
                s = std::string(1, char(c)) + ":" + std::to_string(r.variant) + ":" +
                    std::to_string(r.colorSelector);
            } else {
                s = r.isRule ? "rule" : "img";
            }
            out.push_back(s);
        }
        return out;
    }

    SyntheticShared shared;
    CRecordingWrapper w;
};

} // namespace texttest
