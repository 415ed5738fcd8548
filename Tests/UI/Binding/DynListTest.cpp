// Dynamic lists: the defaults of the interface, the item-state cache, a value list seen as a
// dynamic list, and binding a control's list from one attribute.
#include "UI/Support/TextViewSupport.h"

namespace dynlisttest {

using namespace textviewtest;

namespace {

// A provider that keeps every default: three fixed items.
class PlainList : public kel::CDynList {
public:
    // Writes the state of each item along with its text, which is what lets the base class answer
    // value and availability queries later. The value 10 + i differs from the index, so a mix-up
    // of the two would be noticed.
    void getItems(int32_t listId, CStringArray& out) override {
        for (int32_t i = 0; i < 3; ++i) {
            itemState(listId, i).value = 10 + i;
            out.add(CString::fromInt(i));
        }
    }
};

TEST(DynList, DefaultsOfTheInterface) {
    PlainList list;
    // List -1 stands above the real ones: the child asked for there is list 0, whichever index is
    // given. Inside a list, -1 means that the item opens no further list.
    EXPECT_EQ(list.getChildList(-1, 0), 0);
    EXPECT_EQ(list.getChildList(-1, 7), 0);
    EXPECT_EQ(list.getChildList(0, 3), -1);
    EXPECT_EQ(list.getActiveItem(0), -1);
    kel::CMap<CString, CString> result;
    // The leftover entry shows that the default empties the result map as well as returning null.
    result.findOrInsertCStr("stale")->value = CString("x");
    EXPECT_EQ(list.getItemResult(0, 1, result), nullptr);
    EXPECT_TRUE(result.isEmpty());
    // The texts, and nothing outside the list.
    EXPECT_EQ(kel::test::text(list.getItemText(0, 2, true)), "2");
    // getItemText stores its last argument in the list's compact flag, and the flag stays that way
    // after the call. The calls below pass false and switch it back.
    EXPECT_TRUE(list.isCompactItems);
    EXPECT_TRUE(list.getItemText(0, -1, false).isEmpty());
    EXPECT_TRUE(list.getItemText(0, 3, false).isEmpty());
    EXPECT_FALSE(list.isCompactItems);
    // States come from the cache, filled on first need.
    EXPECT_EQ(list.getItemValue(5, 1), 11);
    EXPECT_EQ(list.getItemValue(5, 3), -1);
    // The search compares values and returns an index: 12 belongs to item 2. A value that no item
    // has gives -1.
    EXPECT_EQ(list.findItemByValue(5, 12), 2);
    EXPECT_EQ(list.findItemByValue(5, 99), -1);
    EXPECT_FALSE(list.isItemUnavailable(5, 0));
}

// Fixture for lists that live in an editor tree. Each test describes its objects as text, builds
// them under the "ui" bridge and fetches them by names such as "ui.dyn".
class DynListWorld : public ::testing::Test {
protected:
    void SetUp() override { registerTypes(); }
    void build(const std::string& objects) {
        // The template for "ui:dynlist-value-list" is placed beside the bridge, outside the
        // objects of the test, so every tree built here has it.
        editor.buildOk("<editor><ui:ui-event-bridge name=\"ui\">" + objects + "</ui:ui-event-bridge>" +
                       productTemplate("ui:dynlist-value-list") + "</editor>");
    }
    viewtest::CEditor editor;
};

// Value-list items as "ui:textview-p" children.
std::string valueList(const char* name, const std::vector<const char*>& items, const char* separator = "") {
    std::string xml =
        std::string("<ui:value-list-manual name=\"") + name + "\" separator-char=\"" + separator + "\">";
    for (const char* item : items) xml += std::string("<ui:textview-p content=\"") + item + "\"/>";
    return xml + "</ui:value-list-manual>";
}

// A separator splits an item into its text and its value. Where no number follows, the value is
// the item's index: "Mid;x" keeps the text "Mid" and gets 1, and "Plain" gets 3. Values may be
// negative, and they may repeat, as the 3 of "Low" and "Plain" shows.
TEST_F(DynListWorld, AValueListSeenAsADynamicList) {
    struct Case {
        const char* separator;
        std::vector<const char*> items;
        std::vector<std::string> texts;
        std::vector<int> values;
    };
    const Case cases[] = {
        {";", {"Low;3", "Mid;x", "High;-7", "Plain"}, {"Low", "Mid", "High", "Plain"}, {3, 1, -7, 3}},
        {";", {"a;b;12"}, {"a;b"}, {12}}, // the last separator counts
        {"", {"a;1", "b", "c"}, {"a;1", "b", "c"}, {0, 1, 2}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "values" + std::to_string(n++);
        build(valueList(name.c_str(), c.items, c.separator) +
              "<ui:dynlist-value-list name=\"dyn\" value-list=\"^" + name + "\"/>");
        auto* dyn = editor.find<kel::CDynListValueList>("ui.dyn");
        ASSERT_NE(dyn, nullptr);
        CStringArray out;
        // getItems is called directly here, so the states are cleared first; the values checked
        // below come from what this call stores.
        dyn->resetItemStates(0);
        dyn->getItems(0, out);
        std::vector<std::string> texts;
        for (int32_t i = 0; i < out.count(); ++i) texts.push_back(kel::test::text(out[i]));
        EXPECT_EQ(texts, c.texts) << name;
        for (size_t i = 0; i < c.values.size(); ++i) {
            EXPECT_EQ(dyn->getItemValue(0, int32_t(i)), c.values[i]) << name << " " << i;
            EXPECT_FALSE(dyn->isItemUnavailable(0, int32_t(i)));
        }
        // Each case builds its own tree, so the old one is destroyed and the pointer cleared
        // before the next round. From here on "dyn" and "out" of this round are not to be used for
        // the next.
        editor.root->destroy();
        editor.root = nullptr;
    }
}

TEST_F(DynListWorld, FindingByValueGivesTheLowerIndex) {
    build(valueList("values", {"A;5", "B;6", "C;5"}, ";") +
          "<ui:dynlist-value-list name=\"dyn\" value-list=\"^values\"/>");
    auto* dyn = editor.find<kel::CDynListValueList>("ui.dyn");
    ASSERT_NE(dyn, nullptr);
    // No items were requested beforehand; the search fills the cache itself. "A" and "C" both have
    // the value 5, and the first match, index 0, is returned.
    EXPECT_EQ(dyn->findItemByValue(0, 5), 0);
    EXPECT_EQ(dyn->findItemByValue(0, 6), 1);
    EXPECT_EQ(dyn->findItemByValue(0, 4), -1);
    // A value list that does not resolve gives no items.
    EXPECT_EQ(editor.set(dyn, "value-list", "^nothing"), "");
    EXPECT_TRUE(dyn->getItemText(0, 0, false).isEmpty());
    // The value 5 was found a moment ago, so this also shows that changing the attribute drops the
    // states cached from the former value list.
    EXPECT_EQ(dyn->findItemByValue(0, 5), -1);
}

TEST_F(DynListWorld, AChangeOfTheValueListIsOneUpdate) {
    build(valueList("values", {"A;5", "B;6"}, ";") +
          "<ui:dynlist-value-list name=\"dyn\" value-list=\"^values\"/>" +
          "<test:event-recorder name=\"rec\" events=\"dynamic-list-updated\" targets=\"^dyn\"/>");
    auto* dyn = editor.find<kel::CDynListValueList>("ui.dyn");
    auto* values = editor.find<kel::CValueList>("ui.values");
    auto* rec = editor.find<kel::test::CEventRecorder>("ui.rec");
    ASSERT_TRUE(dyn && values && rec);
    // Reading a value fills the cache, so that the change further down has something to drop.
    EXPECT_EQ(dyn->getItemValue(0, 1), 6);
    // Forgets the events heard while the tree was built, leaving only those caused by setValues.
    rec->heard.clear();
    CStringArray items;
    items.add(CString("C;9"));
    ASSERT_EQ(kel::test::takeMessage(values->setValues(items)), "");
    EXPECT_EQ(rec->heard.size(), 1u);
    // The cache was dropped: the new value, and no state for the old second item.
    EXPECT_FALSE(dyn->hasItemStates(0));
    EXPECT_EQ(dyn->getItemValue(0, 0), 9);
    // The list shrank from two items to one, so the old value 6 must not survive at index 1.
    EXPECT_EQ(dyn->getItemValue(0, 1), -1);
}

TEST_F(DynListWorld, NotifyingRecomputesTheStatesBeforeTheyAreRead) {
    build("<test:dynlist name=\"dyn\" items=\"a|b|c\" unavailable=\"1\"/>");
    auto* dyn = editor.find<CTestDynList>("ui.dyn");
    ASSERT_NE(dyn, nullptr);
    EXPECT_TRUE(dyn->isItemUnavailable(0, 1));
    EXPECT_EQ(dyn->getItemsCalls, 1);
    EXPECT_FALSE(dyn->isItemUnavailable(0, 2)); // from the cache
    EXPECT_EQ(dyn->getItemsCalls, 1);
    // Changing the provider's data alone does not touch the cached states; it is setItems that
    // makes them be computed again.
    dyn->unavailable = {2};
    ASSERT_EQ(dyn->setItems({"a", "b", "c"}), "");
    EXPECT_FALSE(dyn->isItemUnavailable(0, 1));
    EXPECT_TRUE(dyn->isItemUnavailable(0, 2));
    // The two reads after the change share a single new getItems call, which brings the total from
    // 1 to 2.
    EXPECT_EQ(dyn->getItemsCalls, 2);
}

// An owner that binds its "list" attribute.
TEST_F(DynListWorld, BindingFromOneAttribute) {
    // The recorders serve only as owners with a "list" attribute: one refers to a value list, one
    // to a dynamic list and one to nothing that exists.
    build(valueList("values", {"A", "B"}) + "<test:dynlist name=\"dyn\" items=\"x\"/>" +
          "<test:event-recorder name=\"plain\" list=\"^values\" "
          "dynlist-value-list-tag=\"ui:dynlist-value-list\"/>"
          "<test:event-recorder name=\"direct\" list=\"^dyn\"/>"
          "<test:event-recorder name=\"missing\" list=\"^nothing\"/>");
    struct Case {
        const char* owner;
        bool required;
        std::string error;
        bool resolves;
        int children;
    };
    // A value list needs a wrapper, which is made as a child of the owner. A dynamic list is used
    // directly, so no child appears. A reference that leads nowhere is an error only when the list
    // is required, and the target stays unresolved in both cases.
    const Case cases[] = {
        {"ui.plain", true, "", true, 1},
        {"ui.direct", true, "", true, 0},
        {"ui.missing", false, "", false, 0},
        {"ui.missing", true,
         "Name attribute 'list' refers to invalid dynamic/value list '^nothing' (in 'ui.missing').", false,
         0},
    };
    for (const Case& c : cases) {
        CObject* owner = editor.find<CObject>(c.owner);
        ASSERT_NE(owner, nullptr);
        // A new target for every case, so no binding is carried over from the owner before.
        // "ui.missing" is used twice, once optional and once required.
        kel::CTarget<kel::CDynListObject*> target;
        const std::string message = kel::test::takeMessage(kel::CDynListObject::bindDynListTarget(
            owner, target, CString("list"), CString("list-changed"), c.required));
        EXPECT_EQ(message.substr(0, c.error.size()), c.error) << c.owner;
        EXPECT_EQ(target.resolve() != nullptr, c.resolves) << c.owner;
        int made = 0;
        for (int32_t i = 0; i < owner->children().count(); ++i)
            made += owner->children()[i]->getShortName().equals("dynlist-value-list");
        EXPECT_EQ(made, c.children) << c.owner;
        if (c.children) {
            auto* wrapper = dynamic_cast<kel::CDynListValueList*>(target.resolve());
            ASSERT_NE(wrapper, nullptr);
            // The text comes from the value list "values", which shows that the wrapper is
            // connected to the list the owner's attribute names.
            EXPECT_EQ(kel::test::text(wrapper->getItemText(0, 1, false)), "B");
            // The owner hears the wrapper's updates.
            EXPECT_EQ(target.events().count(), 1);
        }
    }
}

} // namespace

} // namespace dynlisttest
