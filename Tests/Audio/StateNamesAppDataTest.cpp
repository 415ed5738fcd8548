// State names read from application data ("@key" and "@/key" in a definition's "state-names"):
// the titles of the presets in the first bank of a stored preset list, taken from the user's item
// or the store's embedded default; a missing item fails the definition, a damaged one falls back
// to the embedded default without failing the shared tree. Each test runs one start of the
// application with its own Preferences folder.
#include "AudioTestSupport.h"

#include "App/AppTestSupport.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Wrapper/AudioTypes.h"
#include "Core/App/CAppData.h"
#include "Core/App/CAppDataGlobal.h"
#include "Core/App/CAppDataLocal.h"
#include "Core/App/CApplication.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace statenamesappdatatest {

namespace {

using namespace audiotest;
using apptest::LogCapture;
using apptest::ResourceTable;
using apptest::StartScope;

// A preset list laid out from its record layout: bank count, then per bank its name, its preset
// count and per preset its name and an item count of 0.
Bytes presetList(const std::vector<std::vector<std::string>>& banks) {
    Bytes b;
    b.i32(int32_t(banks.size()));
    for (const auto& bank : banks) {
        b.str("Bank").i32(int32_t(bank.size()));
        for (const std::string& name : bank) b.str(name).i32(0);
    }
    return b;
}

CByteBuffer bufferOf(const std::vector<uint8_t>& bytes) {
    CByteBuffer buffer;
    buffer.resize(int32_t(bytes.size()));
    if (!bytes.empty()) std::memcpy(buffer.data(), bytes.data(), bytes.size());
    return buffer;
}

// The stored form of an application-data item: one compressed block tagged 'alst'.
std::vector<uint8_t> listBlock(const Bytes& content) {
    CWriteSeqBuffer out;
    EXPECT_EQ(takeMessage(out.writeCompressedData(bufferOf(content.get()), CAppData::kTagList)), "");
    return contents(out);
}

// A list whose first bank claims five presets but holds one: it decompresses, then fails to read.
Bytes damagedList() {
    return Bytes().i32(1).str("Bank").i32(5).str("p:Only").i32(0);
}

std::string param(const char* name, const char* stateNames) {
    return std::string("<audio:param name=\"") + name +
           "\" element-size=\"1\" converter=\"shared::audio.paramcvt.enum\" min-values=\"0\" "
           "max-values=\"7\" "
           "def-values=\"0\" state-names=\"" +
           stateNames + "\"/>";
}

class StateNamesAppData : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_folder.path().empty());
        m_env.set("XDG_CONFIG_HOME", m_folder.path());
        m_env.set("HOME", m_folder.path());
        resources.addDefinition("SharedData.xml", R"(<definitions><core:object name="audio">
            <core:object name="paramcvt"><audio:cvt-enum name="enum"/></core:object>
        </core:object></definitions>)");
        resources.addBytes("AppDataLocal_dynmode-presets",
                           listBlock(presetList({{"dynmode:Normal", "dynmode:Instant", "dynmode:Relaxed"}})));
        resources.addBytes(
            "AppDataGlobal_glist",
            listBlock(presetList(
                {{"x:Long title;Short title here", "y:", "z:  Spaced  ", "Plain;;S"}, {"second:Bank"}})));
        resources.addBytes("AppDataLocal_emptylist", listBlock(presetList({})));
        resources.addBytes("AppDataLocal_baddefault", listBlock(damagedList()));
        // The audio types are registered before the start loads the shared definitions.
        if (!CObjectTypeRegistry::findCreator(CString("audio:param"))) CError::destroy(registerAudioTypes());
        start = std::make_unique<StartScope>(resources.table());
        ASSERT_EQ(start->error, "");
        ASSERT_NE(CObject::sharedRoot()->findObject(CString("audio.paramcvt.enum")), nullptr);
    }
    void TearDown() override { start.reset(); }

    // Builds a tree of one definition; its state names, or the message of its error.
    std::string build(const char* stateNames, std::vector<std::string>* names,
                      std::vector<std::string>* shortNames = nullptr) {
        const std::string xml = "<definitions>" + param("p", stateNames) + "</definitions>";
        std::vector<uint8_t> bytes;
        EXPECT_EQ(takeMessage(CDefinitionCompiler::compileText(xml.data(), xml.size(), "names.xml", bytes)),
                  "");
        CResourceMap::registerResource(CString("names.xml"), bytes.data(), int32_t(bytes.size()));
        CObject* root = nullptr;
        std::string message =
            takeMessage(CApplication::instance()->initRootObject(root, CString("names.xml")));
        if (root) {
            const auto* def = dynamic_cast<const CAudioParamDef*>(root->findObject(CString("p")));
            EXPECT_NE(def, nullptr);
            if (def && names)
                for (const CString& n : def->info().stateNames) names->push_back(str(n));
            if (def && shortNames)
                for (const CString& n : def->info().stateShortNames) shortNames->push_back(str(n));
            root->destroy();
        }
        CResourceMap::unregisterResource(CString("names.xml"));
        return message;
    }

    static void writeLocal(const char* item, const Bytes& content) {
        ASSERT_EQ(takeMessage(appDataLocal()->setData(CString(item), bufferOf(content.get()), nullptr,
                                                      CAppData::kTagList)),
                  "");
    }

    static bool logged(LogCapture& log, const std::string& text) {
        const auto lines = log.lines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    kel::test::CTempFolder m_folder{"state-names"};
    kel::test::CEnvironment m_env;
    ResourceTable resources;
    std::unique_ptr<StartScope> start;
};

TEST_F(StateNamesAppData, EmbeddedDefaultOfTheLocalStore) {
    std::vector<std::string> names, shortNames;
    EXPECT_EQ(build("@dynmode-presets", &names, &shortNames), "");
    EXPECT_EQ(names, (std::vector<std::string>{"Normal", "Instant", "Relaxed"}));
    EXPECT_EQ(shortNames, (std::vector<std::string>{"Normal", "Instant", "Relaxed"}));
}

TEST_F(StateNamesAppData, TheUsersItemComesFirst) {
    writeLocal("dynmode-presets", presetList({{"dynmode:Gentle;Gntl", "dynmode:Punchy"}}));
    std::vector<std::string> names, shortNames;
    EXPECT_EQ(build("@dynmode-presets", &names, &shortNames), "");
    EXPECT_EQ(names, (std::vector<std::string>{"Gentle", "Punchy"}));
    EXPECT_EQ(shortNames, (std::vector<std::string>{"Gntl", "Punchy"}));
}

TEST_F(StateNamesAppData, TitlesOfTheFirstBankOfTheGlobalStore) {
    std::vector<std::string> names, shortNames;
    EXPECT_EQ(build("@/glist", &names, &shortNames), "");
    // Two pieces: long and short name, trimmed; an empty title: empty names; one piece: the title
    // trimmed; a name without ':' is all title; the second bank is not read.
    EXPECT_EQ(names, (std::vector<std::string>{"Long title", "", "Spaced", "Plain"}));
    EXPECT_EQ(shortNames, (std::vector<std::string>{"Short t", "", "Spaced", "S"}));
    // The global key is not looked up in the local store, nor the local one in the global store.
    EXPECT_EQ(build("@glist", nullptr), "No state names data available in '@glist'.");
    EXPECT_EQ(build("@/dynmode-presets", nullptr), "No state names data available in '@/dynmode-presets'.");
}

TEST_F(StateNamesAppData, MissingItemFailsTheDefinition) {
    EXPECT_EQ(build("@no-such-list", nullptr), "No state names data available in '@no-such-list'.");
    EXPECT_EQ(build("@", nullptr), "No state names data available in '@'.");
}

TEST_F(StateNamesAppData, ListWithoutBanksGivesNoNames) {
    std::vector<std::string> names;
    EXPECT_EQ(build("@emptylist", &names), "");
    EXPECT_TRUE(names.empty());
}

TEST_F(StateNamesAppData, DamagedItemFallsBackToTheEmbeddedDefault) {
    writeLocal("dynmode-presets", damagedList());
    LogCapture log;
    std::vector<std::string> names;
    EXPECT_EQ(build("@dynmode-presets", &names), "");
    EXPECT_EQ(names, (std::vector<std::string>{"Normal", "Instant", "Relaxed"}));
    EXPECT_TRUE(
        logged(log, "State names data in '@dynmode-presets' is damaged; its default is used instead."));
}

TEST_F(StateNamesAppData, DamagedItemWithoutUsableDefaultGivesNoNames) {
    LogCapture log;
    std::vector<std::string> names;
    // A damaged default alone, and a damaged user item without any default.
    EXPECT_EQ(build("@baddefault", &names), "");
    EXPECT_TRUE(names.empty());
    writeLocal("brokenonly", damagedList());
    EXPECT_EQ(build("@brokenonly", &names), "");
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(logged(log, "No usable default of the state names data in '@brokenonly'; no state names."));
}

} // namespace

} // namespace statenamesappdatatest
