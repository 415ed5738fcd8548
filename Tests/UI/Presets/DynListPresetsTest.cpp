// The preset list provider on headless editors over the in-process audio side: the lists it offers
// with and without a bank level, the requests a pick sends, the routing mark, and how it follows
// the shared-bank items of the stores (written by anyone in the process, on any thread).
#include "UI/Support/PresetViewsSupport.h"

#include "UI/Presets/CDynListPresets.h"

#include <thread>

namespace dynlistpresetstest {

using namespace presettest;

namespace {

// The tap has the plugin's connector as its base and the client is connected to the tap, so what
// the client sends passes a point where sent() can read it.
constexpr const char* kDynListEditor = R"(
    <template name="test-dynlist-editor">
        <ui:ui-event-bridge>
            <test:preset-tap name="interface-client-connector" base-connector="plugin.interface-base-connector"/>
            <test:param-interface-client name="interface-client" client-connector="^interface-client-connector"/>
        </ui:ui-event-bridge>
    </template>
)";

class DynListPresetsWorld : public HeadlessWorld {
public:
    void SetUp() override {
        // Done before the base set-up, so that the test: element types are known before an editor
        // can be built from the template.
        registerPresetTestTypes();
        HeadlessWorld::SetUp();
    }
    void TearDown() override {
        HeadlessWorld::TearDown();
        // Work still queued for the main loop runs here, after the editors are gone, and does not
        // spill into the next test.
        pumpMainLoop();
    }
    std::string definitions() const override {
        std::string defs = headlessDefinitions();
        defs.insert(defs.rfind("</definitions>"), kDynListEditor);
        return defs;
    }

    // A provider under a fresh editor, made with the given attributes; the registry's first
    // answers taken in.
    CDynListPresets* open(const std::vector<std::pair<const char*, const char*>>& attrs) {
        // Only the editor opened last is remembered, so after two calls sent() reads the second
        // one's requests alone.
        m_editor = &openHeadless("test-dynlist-editor");
        EXPECT_EQ(m_editor->buildError, "");
        CAttrMap list;
        // Each provider gets the client of its own editor. The given attributes come after it
        // through findOrInsertCStr, so the same key in attrs would replace this value.
        list.findOrInsertCStr("interface-client")->value.setTextCStr("ui.interface-client");
        for (const auto& [key, value] : attrs) list.findOrInsertCStr(key)->value.setTextCStr(value);
        CObject* made = nullptr;
        EXPECT_EQ(takeMessage(m_editor->ui->createChild(made, CString("ui:dynlist-presets"),
                                                        CString("presets"), false, &list)),
                  "");
        m_editor->poll();
        // The cast gives null when nothing, or something else, was made; the tests therefore check
        // the pointer before they use it.
        return dynamic_cast<CDynListPresets*>(made);
    }
    // Each call returns only the lines sent since the call before. A bare sent() is used to throw
    // away what opening a provider has sent.
    std::vector<std::string> sent() { return dynamic_cast<PresetTapConnector*>(m_editor->connector)->take(); }
    // Asks for the rows afresh on each call, so the result reflects the banks the provider holds
    // at that moment and can be compared before and after a store write.
    static std::vector<std::string> items(CDynListPresets* list, int32_t listId) {
        CStringArray out;
        list->resetItemStates(listId);
        list->getItems(listId, out);
        std::vector<std::string> texts;
        for (int32_t i = 0; i < out.count(); ++i) texts.push_back(str(out[i]));
        return texts;
    }
    // Passes the list and the row as event attributes and returns the event's error text. An
    // ignored pick gives "" just as a successful one does, so only sent() tells the two apart.
    static std::string pick(CDynListPresets* list, int32_t listId, int32_t index) {
        CAttrMap p;
        p.findOrInsertCStr("list-id")->value.setInt(listId);
        p.findOrInsertCStr("index")->value.setInt(index);
        return takeMessage(list->runEvent(CString("activate-preset"), p));
    }

    HeadlessEditor* m_editor = nullptr;
};

using Lines = std::vector<std::string>;

TEST_F(DynListPresetsWorld, BanksShownListTheBankLevelAndEveryBanksPresets) {
    ASSERT_EQ(storeBanks(appDataLocal(), "test-banks",
                         {namedBank("Mine", {"z0or:Warm", "z0or:a:b", "Plain"}), namedBank("Yours", {})}),
              "");
    CDynListPresets* list = open({{"param-registry", "plugin.param-registry"},
                                  {"store-name", "test-banks"},
                                  {"is-show-banks", "true"}});
    ASSERT_NE(list, nullptr);
    // With a bank level, list 0 holds the banks and row r opens list r + 1: the session is list 1,
    // the factory bank list 2, "Mine" list 3 and "Yours" list 4.
    EXPECT_EQ(items(list, 0), (Lines{"Session Bank", "Factory ROM", "Mine", "Yours"}));
    // A parent of -1 asks for the root list.
    EXPECT_EQ(list->getChildList(-1, 0), 0);
    EXPECT_EQ(list->getChildList(0, 3), 4);
    // Presets are leaves, so a row in a bank's list opens nothing.
    EXPECT_EQ(list->getChildList(4, 0), -1);
    // Titles: after the first ':' only; a name without one shows whole.
    EXPECT_EQ(items(list, 3), (Lines{"Warm", "a:b", "Plain"}));
    // An existing bank without presets gives no rows at all, unlike an unknown list, which gives a
    // message row.
    EXPECT_EQ(items(list, 4), Lines{});
    EXPECT_EQ(items(list, 2), (Lines{"One", "Two", "Three"}));
    // The session's program names belong to the audio side, so only their presence is checked.
    EXPECT_FALSE(items(list, 1).empty());
    // The session list has a current program, here row 0. The factory list has no such notion and
    // answers -1.
    EXPECT_EQ(list->getActiveItem(1), 0);
    EXPECT_EQ(list->getActiveItem(2), -1);
    // Four banks give the lists 0 to 4, so 6 stands for nothing. Its one row is a message and is
    // marked unavailable so that it cannot be taken for a preset.
    EXPECT_EQ(items(list, 6), Lines{"Invalid list identifier 6"});
    EXPECT_TRUE(list->isItemUnavailable(6, 0));
}

TEST_F(DynListPresetsWorld, APickSendsTheRequestItsListStandsFor) {
    ASSERT_EQ(storeBanks(appDataLocal(), "test-banks", {namedBank("Mine", {"z0or:Warm", "z0or:Cold"})}), "");
    CDynListPresets* list = open({{"param-registry", "plugin.param-registry"},
                                  {"store-name", "test-banks"},
                                  {"is-show-banks", "true"}});
    ASSERT_NE(list, nullptr);
    // Drops the requests made while opening, so that the first case sees its own only.
    sent();
    struct Case {
        int32_t listId, index;
        Lines expected;
    };
    // The list decides the kind of request. A session or factory row is sent by its index, a
    // shared preset by its full stored name: row 1 of list 3 shows "Cold" but sends "z0or:Cold". A
    // row of list 0 only opens a level and sends nothing.
    const Case cases[] = {
        {1, 4, {"set-current-program 4"}}, // no range check: the audio side ignores it
        {2, 1, {"activate-factory-preset 1"}},
        {0, 1, {}},
        {3, 1, {"activate-preset g-1 z0or:Cold"}},
        {3, 2, {}},  // past the bank's end
        {3, -1, {}}, // before its start
        {4, 0, {}},  // a bank that does not exist
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pick(list, c.listId, c.index), "");
        EXPECT_EQ(sent(), c.expected) << c.listId << " " << c.index;
    }
}

TEST_F(DynListPresetsWorld, WithoutARegistryTheSessionAndFactoryListsStayEmptyAndPicksAreIgnored) {
    ASSERT_EQ(storeBanks(appDataLocal(), "test-banks", {namedBank("Mine", {"z0or:Warm"})}), "");
    // Without "param-registry" the provider has no listener, and nothing fills the two lists that
    // the registry answers for.
    CDynListPresets* list = open({{"store-name", "test-banks"}, {"is-show-banks", "true"}});
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->registryListenerId(), -1);
    EXPECT_EQ(items(list, 1), Lines{});
    EXPECT_EQ(items(list, 2), Lines{});
    // List 3 does hold a stored preset here, and its pick is still ignored, because no registry is
    // there to activate it.
    for (int32_t listId : {1, 2, 3}) EXPECT_EQ(pick(list, listId, 0), "");
    EXPECT_EQ(sent(), Lines{});
}

TEST_F(DynListPresetsWorld, TheFlatListActivatesSharedAndUserPresetsAroundTheSeparator) {
    ASSERT_EQ(storeBanks(appDataLocal(), "test-flat", {namedBank("Sys", {"z0or:A", "z0or:B", "z0or:C"})}),
              "");
    ASSERT_EQ(storeBanks(appDataLocal(), "test-user", {namedBank("User", {"z0or:U1", "z0or:U2"})}), "");
    // Leaving out "is-show-banks" gives the flat form: one list made from two store items, the
    // shared one first and the user's after it.
    CDynListPresets* list = open({{"param-registry", "plugin.param-registry"},
                                  {"store-name", "test-flat"},
                                  {"store-name-user", "test-user"}});
    ASSERT_NE(list, nullptr);
    // Three shared presets take rows 0 to 2 and the separator row 3, so a user preset's own index
    // is the row minus 4: row 5 is user preset 1, "U2".
    EXPECT_EQ(items(list, 0), (Lines{"A", "B", "C", CDynListPresets::kSeparatorItem, "U1", "U2"}));
    // In the flat form a list other than 0 is simply empty, with no message row.
    EXPECT_EQ(items(list, 1), Lines{});
    EXPECT_EQ(list->getChildList(-1, 0), 0);
    EXPECT_EQ(list->getChildList(0, 0), -1);
    EXPECT_EQ(list->getActiveItem(0), -1);
    sent();
    // "list-id" does not matter without a bank level.
    const std::pair<int32_t, Lines> cases[] = {
        {0, {"activate-preset g-1 z0or:A"}},
        {2, {"activate-preset g-1 z0or:C"}},
        {3, {}},
        {4, {"activate-preset g-1 z0or:U1"}},
        {5, {"activate-preset g-1 z0or:U2"}},
        {6, {}},
        {-1, {}},
    };
    // List 7 does not exist, yet the picks work by row alone. The separator at 3, row 6 past the
    // end and row -1 before the start send nothing.
    for (const auto& [index, expected] : cases) {
        EXPECT_EQ(pick(list, 7, index), "");
        EXPECT_EQ(sent(), expected) << index;
    }
}

TEST_F(DynListPresetsWorld, NoSeparatorWithoutUserPresets) {
    ASSERT_EQ(storeBanks(appDataLocal(), "test-flat", {namedBank("Sys", {"z0or:A"})}), "");
    // The second bank does hold a preset, so "z0or:X" would appear if the provider looked past the
    // first user bank.
    ASSERT_EQ(
        storeBanks(appDataLocal(), "test-user-empty", {namedBank("User", {}), namedBank("More", {"z0or:X"})}),
        "");
    // An empty user key: the user item is not read at all.
    CDynListPresets* noKey = open({{"store-name", "test-flat"}});
    ASSERT_NE(noKey, nullptr);
    EXPECT_EQ(items(noKey, 0), Lines{"A"});
    // A first user bank without presets: the second bank is never shown.
    CDynListPresets* emptyFirst = open({{"store-name", "test-flat"}, {"store-name-user", "test-user-empty"}});
    ASSERT_NE(emptyFirst, nullptr);
    // Both banks were read, so the missing row comes from the choice of the first bank and not
    // from a failed read.
    EXPECT_EQ(emptyFirst->userBankCount(), 2);
    EXPECT_EQ(items(emptyFirst, 0), Lines{"A"});
}

TEST_F(DynListPresetsWorld, AFlatListWithoutASharedBankOffersNothingItCouldNotActivate) {
    // The item exists and holds a list of zero banks, which is not the same as an item that was
    // never written.
    ASSERT_EQ(storeBanks(appDataLocal(), "test-none", {}), "");
    ASSERT_EQ(storeBanks(appDataLocal(), "test-user", {namedBank("User", {"z0or:U1"})}), "");
    CDynListPresets* list = open({{"param-registry", "plugin.param-registry"},
                                  {"store-name", "test-none"},
                                  {"store-name-user", "test-user"}});
    ASSERT_NE(list, nullptr);
    // The user bank was read, so the empty list below is a decision: its presets are left out when
    // there is no shared bank before them.
    EXPECT_EQ(list->userBankCount(), 1);
    EXPECT_EQ(items(list, 0), Lines{});
    sent();
    // With no shared presets the separator would be row 0 and "U1" row 1, so these are the two
    // rows a pick could wrongly reach.
    for (int32_t index : {0, 1}) EXPECT_EQ(pick(list, 0, index), "");
    EXPECT_EQ(sent(), Lines{});
}

TEST_F(DynListPresetsWorld, TheRoutingCheckMarksPresetsTheInstanceCannotUse) {
    CAudioPresetBank bank = namedBank("Routing", {"KLIO:Plain", "KLIO:MS", "KLIO:Side"});
    // The two routing items sit on different presets: "MS" depends on the "is-mid-side" attribute,
    // while "Side" is unavailable whichever way that is set, as long as the check is on.
    bank.preset(1).items().findOrInsert(CString("ms-pairs"))->value = routingItem("io.ms-pairs", {0, 1});
    bank.preset(2).items().findOrInsert(CString("sidechain"))->value = routingItem("io.sidechain", {0, 0});
    // Written to the global data, which "is-global-data" makes the provider read.
    ASSERT_EQ(storeBanks(appDataGlobal(), "test-routing", {bank}), "");
    struct Case {
        const char* check;
        const char* midSide;
        Lines expected;
        std::vector<bool> unavailable;
    };
    // The "(n/a) " text and the unavailable flag must agree row by row. With the check off neither
    // appears, even on "Side".
    const Case cases[] = {
        {"true", "true", {"Plain", "MS", "(n/a) Side"}, {false, false, true}},
        {"true", "false", {"Plain", "(n/a) MS", "(n/a) Side"}, {false, true, true}},
        {"false", "false", {"Plain", "MS", "Side"}, {false, false, false}},
    };
    for (const Case& c : cases) {
        // The attributes are given when a provider is made, so each case opens a new one on the
        // same stored bank.
        CDynListPresets* list = open({{"store-name", "test-routing"},
                                      {"is-global-data", "true"},
                                      {"is-check-routing-compatibility", c.check},
                                      {"is-mid-side", c.midSide}});
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(items(list, 0), c.expected) << c.check << c.midSide;
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(list->isItemUnavailable(0, i), c.unavailable[size_t(i)]) << i;
        // The preset's data is unchanged by the mark.
        EXPECT_EQ(bank.preset(1).items().count(), 2);
    }
}

TEST_F(DynListPresetsWorld, AStoreWriteFromAnotherThreadReachesEveryProviderOnTheMainLoop) {
    // Both providers open before the item exists, so they start with no shared banks and can learn
    // of the new one only through the store's notice.
    CDynListPresets* first = open({{"store-name", "test-banks"}, {"is-show-banks", "true"}});
    CDynListPresets* second = open({{"store-name", "test-banks"}, {"is-show-banks", "true"}});
    ASSERT_TRUE(first && second);
    EXPECT_EQ(items(first, 0), (Lines{"Session Bank", "Factory ROM"}));
    std::string error;
    // The thread only stores its result. It is checked after join(), which also orders the write
    // to error before the read.
    std::thread writer(
        [&] { error = storeBanks(appDataLocal(), "test-banks", {namedBank("New", {"z0or:N"})}); });
    writer.join();
    ASSERT_EQ(error, "");
    // Nothing is reread on the writer's thread.
    EXPECT_EQ(first->sharedBankCount(), 0);
    // One turn of the main loop has to serve both providers.
    pumpMainLoop();
    for (CDynListPresets* list : {first, second}) {
        EXPECT_EQ(items(list, 0), (Lines{"Session Bank", "Factory ROM", "New"}));
        EXPECT_EQ(items(list, 3), Lines{"N"});
    }
}

TEST_F(DynListPresetsWorld, AnItemWithoutBytesOrADamagedOneKeepsWhatWasRead) {
    ASSERT_EQ(storeBanks(appDataLocal(), "test-banks", {namedBank("Mine", {"z0or:Warm"})}), "");
    CDynListPresets* list = open({{"store-name", "test-banks"}, {"is-show-banks", "true"}});
    ASSERT_NE(list, nullptr);
    // An empty item yields no bytes: banks and texts stay.
    ASSERT_EQ(storeBytes(appDataLocal(), "test-banks", {}), "");
    pumpMainLoop();
    EXPECT_EQ(items(list, 0), (Lines{"Session Bank", "Factory ROM", "Mine"}));
    // Two banks claimed, the second cut short: the first stays, the error is logged.
    std::vector<uint8_t> cut = bankListBytes({namedBank("One", {"z0or:A"}), namedBank("Two", {"z0or:B"})});
    // Three bytes off the end damage only the second bank; the bytes of "One" are all still there.
    cut.resize(cut.size() - 3);
    ASSERT_EQ(storeBytes(appDataLocal(), "test-banks", cut), "");
    // The capture starts before the pump because the item is reread, and the error logged, inside
    // it.
    kel::test::CLogCapture log;
    pumpMainLoop();
    EXPECT_FALSE(log.lines().empty());
    // At least one, not exactly one: how much of the cut bank is kept is left open.
    ASSERT_GE(list->sharedBankCount(), 1);
    EXPECT_EQ(items(list, 3), Lines{"A"});
}

TEST_F(DynListPresetsWorld, ReleaseEndsTheRegistryListening) {
    CDynListPresets* list = open({{"param-registry", "plugin.param-registry"}});
    ASSERT_NE(list, nullptr);
    EXPECT_NE(list->registryListenerId(), -1);
    // Opening has sent the request to listen; it is dropped so that the closing one stands alone.
    sent();
    // The provider must not be touched after this call. The editor and its tap live on, so the
    // request can still be read.
    list->destroy();
    EXPECT_EQ(sent(), Lines{"unlisten-registry"});
}

} // namespace

} // namespace dynlistpresetstest
