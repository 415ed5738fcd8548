// Value lists built from their children and their own kind's entries, and the UI parameter
// converter that drives an attribute from a parameter's value.
#include "UI/Support/ParamBindingSupport.h"

namespace valuelisttest {

using namespace bindtest;

namespace {

using Lines = std::vector<std::string>;

Lines texts(const CStringArray& array) {
    Lines out;
    for (int32_t i = 0; i < array.count(); ++i) out.push_back(str(array[i]));
    return out;
}

class ValueList : public BindingWorld {
public:
    CObject* lists = nullptr;
    kel::test::CEventRecorder* events = nullptr;
    void SetUp() override {
        BindingWorld::SetUp();
        lists = editor->add<CObject>("test-lists", "lists", {});
        ASSERT_NE(lists, nullptr);
        events = dynamic_cast<kel::test::CEventRecorder*>(lists->findChild(CString("events")));
    }
    template <class T = CValueList>
    T* list(const char* name) {
        return dynamic_cast<T*>(lists->findChild(CString(name)));
    }
};

TEST_F(ValueList, TitlesAreCutAtTheLastSeparator) {
    CValueList* cut = list("cut");
    EXPECT_EQ(texts(cut->titles()), (Lines{"Low", "Mid;x", "Plain"}));
    EXPECT_EQ(texts(cut->items()), (Lines{"Low;1", "Mid;x;2", "Plain"}));
}

TEST_F(ValueList, FixedEntriesDoNotCountAgainstTheCapacity) {
    FiveList* capped = list<FiveList>("capped");
    EXPECT_EQ(texts(capped->titles()), (Lines{"---", "m1", "m2", "c1", "c2", "c3"}));
    EXPECT_EQ(capped->fixedItemCount(), 3);
    EXPECT_EQ(texts(list("uncapped")->titles()), (Lines{"c1", "c2", "c3", "c4", "c5"}));
    // The same capacity again rebuilds nothing; another one does.
    const int before = capped->collects;
    ASSERT_EQ(takeMessage(capped->setAttr(CString("max-capacity"), CString("3"), true)), "");
    EXPECT_EQ(capped->collects, before);
    events->take();
    ASSERT_EQ(takeMessage(capped->setAttr(CString("max-capacity"), CString("0"), true)), "");
    EXPECT_EQ(capped->titles().count(), 8);
    EXPECT_EQ(events->take(), Lines{"values-changed"});
}

TEST_F(ValueList, OnlyARealChangeIsAnnounced) {
    CValueList* cut = list("cut");
    events->take();
    ASSERT_EQ(takeMessage(cut->runEventNoArgs(CString("update-values"))), "");
    EXPECT_EQ(events->take(), Lines{});
    // A change after the separator changes an item only: announced.
    CObject* low = cut->children()[0];
    ASSERT_EQ(takeMessage(low->setAttr(CString("content"), CString("Low;9"), true)), "");
    ASSERT_EQ(takeMessage(cut->runEventNoArgs(CString("update-values"))), "");
    EXPECT_EQ(events->take(), Lines{"values-changed"});
    EXPECT_EQ(str(cut->titles()[0]), "Low");
    // setValues always announces, and makes items equal to titles.
    CStringArray same;
    for (int32_t i = 0; i < cut->items().count(); ++i) same.add(cut->items()[i]);
    ASSERT_EQ(takeMessage(cut->setValues(same)), "");
    ASSERT_EQ(takeMessage(cut->setValues(same)), "");
    EXPECT_EQ(events->take(), (Lines{"values-changed", "values-changed"}));
    EXPECT_EQ(texts(cut->titles()), texts(cut->items()));
}

TEST_F(ValueList, ManualItemsFormEntriesFromContentBreaksAndParagraphs) {
    // a, [BR], b and the paragraph P form one entry; Q closes nothing open and stands alone; c is
    // closed by an empty paragraph; a paragraph's own children are walked too.
    EXPECT_EQ(texts(list("runs")->titles()), (Lines{"a[BR]bP", "Q", "c", "inner"}));
    EXPECT_EQ(texts(list("once")->titles()), (Lines{"x", "y"}));
}

// --- Converter ------------------------------------------------------------------------------------

TEST_F(ValueList, ConverterWritesTheValueWithItsIncrement) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> attrs;
        double value;
        const char* expected; // the target's attribute text; "keep" when nothing is written
    };
    const Case cases[] = {
        {{{"is-integer", "true"}, {"incr", "1"}}, 2.5, "4"},
        {{{"is-integer", "true"}, {"incr", "0"}}, -0.5, "-1"},
        {{{"is-integer", "true"}, {"incr", "0"}, {"is-ignore-negative", "true"}}, -0.5, "keep"},
        {{{"incr", "0.5"}}, 0.25, "0.75"},
    };
    int n = 0;
    CObject* target = editor->ui->findChild(CString("target"));
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const std::string name = "conv" + std::to_string(n++);
        ASSERT_NE(editor->add<CObject>("test-converter", name.c_str(), c.attrs), nullptr);
        ASSERT_EQ(takeMessage(target->setAttr(CString("value"), CString("keep"), true)), "");
        bridge("b-fall")->setValues(0, 0, &c.value);
        if (std::string(c.expected) == "0.75")
            EXPECT_EQ(target->getAttrDouble("value"), 0.75);
        else
            EXPECT_EQ(str(target->getAttrString("value")), c.expected);
        // Only one converter at a time drives the target.
        editor->ui->findChild(CString(name.c_str()))->destroy();
    }
}

// The reported offset is the parameter's element: a UI parameter on element 2 told of parameter
// element 3 reads its own element 1.
TEST_F(ValueList, ConverterReadsTheChangedElementOfItsUIParameter) {
    ASSERT_NE(editor->add<CObject>("test-converter-element", "conv", {}), nullptr);
    CObject* target = editor->ui->findChild(CString("target"));
    EXPECT_EQ(target->getAttrDouble("value"), 3.0); // the full change reads element 0: parameter element 2
    const double v = 40.0;
    bridge("b-band")->setValues(0, 3, &v);
    EXPECT_EQ(target->getAttrDouble("value"), 40.0);
}

} // namespace

} // namespace valuelisttest
