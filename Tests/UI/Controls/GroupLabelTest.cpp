// The group label and the last-check-date label on the product's editor: the label names the
// routing labels of its list (or says there are none, also without a list); the last-check
// label shows the stored date through its template, records the date of a check (from an
// injected clock, in English whatever the locale) and opens the product's version-check page
// through its URL opener; without the opener nothing opens and no date is recorded.
#include "UI/Support/SelectorSupport.h"

#include "Core/App/AppDataString.h"
#include "Core/App/CAppDataLocal.h"
#include "Core/App/CApplication.h"
#include "UI/Controls/CGroupLabel.h"
#include "UI/Controls/CLastCheckDate.h"
#include "UI/Dialogs/CURLOpener.h"

#include <clocale>

namespace grouplabeltest {

namespace {

using namespace selectortest;
using kel::CLastCheckDate;

class GroupLabelTest : public SelectorRig {};

TEST_F(GroupLabelTest, TheLabelsAreJoinedOrNoneIsNamed) {
    CValueList* labels = list("gl-labels", {"L"});
    auto* label = dynamic_cast<kel::CGroupLabel*>(
        add(root, "ui:group-label", "label", {{"audio-routing-labels", "ui.gl-labels"}}));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(str(label->getAttrString("title")), "L"); // set at child initialisation
    struct Case {
        std::vector<std::string> items;
        const char* title;
    };
    for (const Case& c :
         {Case{{"L", "R", "Ls"}, "L, R, Ls"}, Case{{}, "No active channels"}, Case{{"Side"}, "Side"}}) {
        setItems(labels, c.items);
        EXPECT_EQ(str(label->getAttrString("title")), c.title);
    }
}

TEST_F(GroupLabelTest, WithoutItsListTheLabelSaysNoChannels) {
    auto* label = dynamic_cast<kel::CGroupLabel*>(add(
        root, "ui:group-label", "label", {{"audio-routing-labels", "ui.no-such-list"}, {"title", "stale"}}));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(str(label->getAttrString("title")), "No active channels");
}

// --- Last-check date -------------------------------------------------------------------------

std::time_t g_injectedNow = 0;
std::time_t injectedNow() {
    return g_injectedNow;
}

// Local noon of a day, so that no time zone moves it to another date.
std::time_t localNoon(int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

class LastCheckDateTest : public SelectorRig {
protected:
    void SetUp() override {
        SelectorRig::SetUp();
        if (HasFatalFailure()) return;
        CLastCheckDate::setNowSource(&injectedNow);
        kel::CURLOpener::setBackend(&recorder);
    }
    void TearDown() override {
        kel::CURLOpener::setBackend(nullptr);
        CLastCheckDate::setNowSource(nullptr);
        SelectorRig::TearDown();
    }
    CLastCheckDate* label(const char* name, const char* templateText = nullptr) {
        std::map<std::string, std::string> attrs;
        if (templateText) attrs["title"] = templateText;
        return dynamic_cast<CLastCheckDate*>(add(root, "ui:last-check-date-label", name, attrs));
    }
    static std::string stored() {
        return str(readAppDataString(*appDataLocal(), CString("last-check-date"), CString("<none>")));
    }
    std::string check(CLastCheckDate* l) {
        std::string error = takeMessage(l->runEventNoArgs(CString("check")));
        run(0.0); // the page opens through the event bridge
        return error;
    }
    kel::CURLRecorder recorder;
};

TEST_F(LastCheckDateTest, ACheckRecordsTheDateAndOpensTheVersionPage) {
    CLastCheckDate* l = label("last");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(str(l->getAttrString("title")), ""); // no date yet, whatever the template says
    EXPECT_EQ(str(l->titleTemplate()), "(last checked on %date%)");
    g_injectedNow = localNoon(2021, 6, 3);
    ASSERT_EQ(check(l), "");
    EXPECT_EQ(str(l->getAttrString("title")), "(last checked on Jun 3, 2021)");
    EXPECT_EQ(stored(), "Jun 3, 2021");
    EXPECT_EQ(recorder.addresses, std::vector<std::string>{"https://halmira.brennic.example/version-check"});

    // A second check the same day stores the same text; a later label reads it.
    g_injectedNow = localNoon(2021, 6, 3) + 3600;
    ASSERT_EQ(check(l), "");
    EXPECT_EQ(stored(), "Jun 3, 2021");
    CLastCheckDate* later = label("later", "%date% / %date%");
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(str(later->getAttrString("title")), "Jun 3, 2021 / Jun 3, 2021");
    CLastCheckDate* plain = label("plain", "Checked");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(str(plain->getAttrString("title")), "Checked");
}

TEST_F(LastCheckDateTest, TheDateIsEnglishWithoutPaddingWhateverTheLocale) {
    struct Case {
        int year, month, day;
        const char* text;
    };
    const Case cases[] = {{2021, 6, 3, "Jun 3, 2021"},
                          {1999, 12, 31, "Dec 31, 1999"},
                          {2024, 1, 9, "Jan 9, 2024"},
                          {2030, 9, 10, "Sep 10, 2030"}};
    const std::string before = std::setlocale(LC_TIME, nullptr);
    std::setlocale(LC_TIME, "de_DE.UTF-8"); // when the machine has it; "C" otherwise
    for (const Case& c : cases) {
        const std::time_t when = localNoon(c.year, c.month, c.day);
        std::tm local{};
        ASSERT_NE(localtime_r(&when, &local), nullptr);
        EXPECT_EQ(str(CLastCheckDate::dateText(local)), c.text);
    }
    std::setlocale(LC_TIME, before.c_str());
}

TEST_F(LastCheckDateTest, WithoutItsOpenerNothingOpensAndNoDateIsRecorded) {
    CAttrMap attrs;
    attrs.findOrInsertCStr("title")->value.setText(CString("(last checked on %date%)"));
    CObject* made = nullptr;
    ASSERT_EQ(
        takeMessage(root->createChild(made, CString("ui:last-check-date"), CString("bare"), false, &attrs)),
        "");
    auto* bare = dynamic_cast<CLastCheckDate*>(made);
    ASSERT_NE(bare, nullptr);
    g_injectedNow = localNoon(2022, 2, 14);
    ASSERT_EQ(check(bare), "");
    EXPECT_EQ(stored(), "<none>");
    EXPECT_EQ(str(bare->getAttrString("title")), "");
    EXPECT_EQ(recorder.addresses, std::vector<std::string>{});
}

} // namespace

} // namespace grouplabeltest
