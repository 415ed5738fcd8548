// The preset views on the product's own instance and definitions: the main preset popup's list
// of the master registry (the product's factory bank), the "Equalizer Presets" manager storing and
// activating presets of the equaliser's registry only, and the routing popup marking presets the
// instance's routing cannot use.
#include "UI/Support/ReadOutSupport.h"

#include "Audio/Params/CAudioPresetBank.h"
#include "Core/App/CAppDataGlobal.h"
#include "Core/App/CAppDataLocal.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "UI/Presets/CDynListPresets.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"

namespace presetproducttest {

namespace {

using namespace readouttest;

std::vector<std::string> productListItems(CDynListPresets* list, int32_t listId) {
    CStringArray out;
    list->resetItemStates(listId);
    list->getItems(listId, out);
    std::vector<std::string> texts;
    for (int32_t i = 0; i < out.count(); ++i) texts.push_back(str(out[i]));
    return texts;
}

class PresetProductTest : public ProductEditorRig {
protected:
    CDynListPresets* presetList(const std::map<std::string, std::string>& attrs) {
        std::map<std::string, std::string> all{{"interface-client", "ui.interface-client"}};
        all.insert(attrs.begin(), attrs.end());
        static int counter = 0;
        auto* list = dynamic_cast<CDynListPresets*>(
            add(ui, "ui:dynlist-presets", ("test-presets-" + std::to_string(++counter)).c_str(), all));
        poll();
        return list;
    }
};

TEST_F(PresetProductTest, TheMainPopupListsTheProductsFactoryBankUnderItsTitles) {
    CDynListPresets* list = presetList({{"param-registry", "plugin.param-registry"},
                                        {"store-name", "shared-banks"},
                                        {"is-show-banks", "true"}});
    ASSERT_NE(list, nullptr);
    const std::vector<std::string> factory = productListItems(list, 2);
    ASSERT_EQ(factory.size(), 11u);
    EXPECT_EQ(factory[0], "Default");
    for (const std::string& title : factory) EXPECT_EQ(title.find("z0or:"), std::string::npos) << title;
    EXPECT_EQ(productListItems(list, 0), (std::vector<std::string>{"Session Bank", "Factory ROM"}));
    EXPECT_FALSE(productListItems(list, 1).empty());
}

TEST_F(PresetProductTest, TheRoutingPopupMarksPresetsThatNeedASideChain) {
    CAudioPresetBank bank;
    bank.setName(CString("Routing"));
    bank.addPreset().setName(CString("KLIO:Plain"));
    CAudioPreset& side = bank.addPreset();
    side.setName(CString("KLIO:Side"));
    // A side-chain map that is not the identity: channel 0 fed from input 1.
    CWriteSeqBuffer item;
    ASSERT_EQ(takeMessage(item.writeString(CString("audio.modMain.io-params.sidechain"))), "");
    for (int32_t v : {1, 1, 0, 1, 1}) {
        const uint8_t b[4] = {uint8_t(v), 0, 0, 0};
        ASSERT_EQ(takeMessage(item.write(b, 4)), "");
    }
    const double values[] = {1.0};
    ASSERT_EQ(takeMessage(item.write(values, 8)), "");
    CByteBuffer itemBytes;
    itemBytes.resize(item.getSize());
    item.copyTo(itemBytes.data());
    side.items().findOrInsert(CString("sidechain"))->value = itemBytes;
    CPtrArray<CAudioPresetBank> banks;
    banks.add(bank);
    CWriteSeqBuffer list;
    ASSERT_EQ(takeMessage(CAudioPresetBank::savePresetList(banks, list)), "");
    CByteBuffer bytes;
    bytes.resize(list.getSize());
    list.copyTo(bytes.data());
    ASSERT_EQ(takeMessage(appDataGlobal()->setData(CString("routing-presets-sys"), bytes, nullptr,
                                                   CAppData::kTagList)),
              "");
    CDynListPresets* routing = presetList({{"param-registry", "plugin.param-registry-io"},
                                           {"store-name", "routing-presets-sys"},
                                           {"store-name-user", "routing-presets"},
                                           {"is-global-data", "true"},
                                           {"is-check-routing-compatibility", "true"},
                                           {"is-mid-side", "true"},
                                           {"is-sidechain", "false"}});
    ASSERT_NE(routing, nullptr);
    EXPECT_NE(routing->registryListenerId(), -1);
    EXPECT_EQ(productListItems(routing, 0), (std::vector<std::string>{"Plain", "(n/a) Side"}));
    EXPECT_TRUE(routing->isItemUnavailable(0, 1));
}

TEST_F(PresetProductTest, TheEqualizerPresetsWindowStoresAndActivatesEqualiserPresetsOnly) {
    addTemplates(R"(
        <template name="test-eq-presets">
            <ui:preset-manager is-root-view="true" width="420" height="300" interface-client="ui.interface-client"
                               param-registry="plugin.param-registry-eq" store-name="eq-presets"
                               bank-list-path="banks.list" preset-list-path="presets.list"
                               bank-buttons-path="bb" preset-buttons-path="pb" defbankname="Bank"
                               defpresetname="Preset" filename-prefix="" preset-id-compat="">
                <ui:view name="banks" width="200" height="200">
                    <ui:value-list-manual name="values"/>
                    <ui:textview name="list" text-source="^values" font-name="shared::font.base" width="200"
                                 height="200" is-read-only="true" is-paragraph-selectable="true"
                                 text-source-single-value="-1"/>
                </ui:view>
                <ui:view name="presets" width="200" height="200">
                    <ui:value-list-manual name="values"/>
                    <ui:textview name="list" text-source="^values" font-name="shared::font.base" width="200"
                                 height="200" is-read-only="true" is-paragraph-selectable="true"
                                 text-source-single-value="-1"/>
                </ui:view>
            </ui:preset-manager>
        </template>)");
    auto* pm = dynamic_cast<CPresetManager*>(add(ui, "test-eq-presets", "eq-presets-window", {}));
    ASSERT_NE(pm, nullptr);
    poll();
    EXPECT_EQ(str(pm->registryIdentifier()), "z0or0");
    pm->bankList()->textModel()->setSelectedParagraph(0);
    CAttrMap none;
    ASSERT_EQ(takeMessage(pm->runEvent(CString("bank-add"), none)), "");
    run(0.0);
    ASSERT_EQ(pm->sharedBankCount(), 1);
    pm->bankList()->textModel()->setSelectedParagraph(2);
    ASSERT_EQ(takeMessage(pm->runEventNoArgs(CString("preset-update"))), "");
    automate("gain", 0, dB(6.0));
    kel::test::CLogCapture log;
    ASSERT_EQ(takeMessage(pm->runEvent(CString("preset-add"), none)), "");
    EXPECT_EQ(pm->pendingRequestCount(), 1);
    poll();
    EXPECT_EQ(pm->pendingRequestCount(), 0);
    run(0.0);
    for (const std::string& line : log.lines()) ADD_FAILURE() << line;
    ASSERT_EQ(pm->sharedBank(0).presetCount(), 1);
    const CAudioPreset& stored = pm->sharedBank(0).preset(0);
    EXPECT_EQ(str(stored.name()).rfind("z0or0:", 0), 0u) << str(stored.name());
    ASSERT_GT(stored.items().count(), 0);
    // Items are named relative to the registry's hierarchy: each must be an equaliser parameter.
    for (const auto& node : stored.items())
        EXPECT_NE(audioParam(str(node.key).c_str()), nullptr) << str(node.key);
    // Activating it brings the stored gain back.
    automate("gain", 0, dB(-3.0));
    pm->presetList()->textModel()->setSelectedParagraph(0);
    ASSERT_EQ(takeMessage(pm->runEventNoArgs(CString("preset-activate"))), "");
    poll();
    EXPECT_NEAR(audioValue("gain", 0), dB(6.0), 1e-9);
}

} // namespace

} // namespace presetproducttest
