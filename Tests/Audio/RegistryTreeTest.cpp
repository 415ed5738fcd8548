// Registries built from definitions ("audio:param-registry") the way an instance gets them: the
// application is started with test definitions and stored defaults, an instance is made from a
// template, and the registries read their attributes, the factory bank and the stored preset
// lists in init and find their parameters' definitions through "plugin=audio". Checked: what init
// builds and refuses, activation undo titles per group, renaming, the default preset, text
// snapshots in undo, the logged oddities of default elements, the routing recomputation and the
// routing compatibility of presets.
#include "ParamTestSupport.h"

#include "App/AppTestSupport.h"
#include "Audio/Env/CAudioRoutingInfoProvider.h"
#include "Audio/Params/CAudioParamUndo.h"
#include "Audio/Params/CAudioPreset.h"
#include "Audio/Params/CAudioPresetBank.h"
#include "Core/App/CAppData.h"
#include "Core/App/CAppDataLocal.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include "Support/KelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace registrytreetest {

using namespace kel;
using namespace audiotest;

namespace {

// Parameters are defined under "audio" but live under "plugin" in the instance, so each registry
// needs the remap plugin=audio to find a definition. Some entries are near twins on purpose: the
// two equalizer registries share id and hierarchy and differ in naming and in group-names-param,
// and "dyn-global" and "dyn-local" differ in one slash of store-name. Tests lean on the numbers,
// for instance gain 10 here against 11 in the factory bank's first preset.
constexpr const char* kDefinitions = R"(<definitions>
    <core:object name="audio">
        <core:object name="cvt">
            <audio:cvt-real name="real" decimals="2"/>
            <audio:cvt-text name="text"/>
        </core:object>
        <core:object name="modMain">
            <audio:param name="gain" element-size="1" is-storable="true" converter="shared::audio.cvt.real"
                         min-values="0" max-values="100" def-values="10"/>
            <audio:param name="inst" element-size="1" is-persistent="true" converter="shared::audio.cvt.real"
                         min-values="0" max-values="100" def-values="60"/>
            <audio:param name="derived" element-size="1" is-storable="true" converter="shared::audio.cvt.real"
                         min-values="0" max-values="100" def-values="0"/>
            <audio:param name="late" element-size="1" is-storable="true" converter="shared::audio.cvt.real"
                         min-values="0" max-values="100" def-values="1"/>
            <audio:param name="preset-name" element-size="1" data-type="string" is-storable="true"
                         converter="shared::audio.cvt.text" def-values="Default"/>
            <core:object name="io">
                <audio:param name="group-names" element-size="1" data-type="string"
                             converter="shared::audio.cvt.text" def-values="Main,Side,Drums"/>
            </core:object>
            <core:object name="eq">
                <audio:param name="freq" element-size="1" is-storable="true" converter="shared::audio.cvt.real"
                             min-values="0" max-values="100" def-values="20,21,22"/>
            </core:object>
            <core:object name="dyn">
                <audio:param name="amount" element-size="1" is-storable="true" converter="shared::audio.cvt.real"
                             min-values="0" max-values="100" def-values="40"/>
            </core:object>
        </core:object>
    </core:object>
    <template name="plugin">
        <core:object>
            <audio:audio-env name="audio-env"/>
            <audio:param-collector name="param-collector" env="^audio-env"/>
            <test:param-undo name="interface-base" undo-count-max="32"/>
            <audio:param-registry name="param-registry" id="z0or" hierarchy="plugin.modMain" is-master="true"
                                  preset-naming="Master preset" file="TestBank.cbf" def-name-remap="plugin=audio"
                                  param-collector="^param-collector" param-undo="^interface-base"
                                  preset-name-param="plugin.modMain.preset-name"
                                  group-names-param="plugin.modMain.io.group-names"/>
            <audio:param-registry name="param-registry-eq" id="z0or0" hierarchy="plugin.modMain.eq"
                                  preset-naming="Equalizer preset" def-name-remap="plugin=audio"
                                  param-collector="^param-collector" param-undo="^interface-base"
                                  group-names-param="plugin.modMain.io.group-names"/>
            <audio:param-registry name="param-registry-eq-plain" id="z0or0" hierarchy="plugin.modMain.eq"
                                  preset-naming="Eq" def-name-remap="plugin=audio"
                                  param-collector="^param-collector" param-undo="^interface-base"/>
            <audio:param-registry name="dyn-global" id="z0or1" hierarchy="plugin.modMain.dyn" is-enumerated="true"
                                  store-name="/dynlist" def-name-remap="plugin=audio"
                                  param-collector="^param-collector"/>
            <audio:param-registry name="dyn-local" id="z0or1" hierarchy="plugin.modMain.dyn" is-enumerated="true"
                                  store-name="dynlist" def-name-remap="plugin=audio"
                                  param-collector="^param-collector"/>
        </core:object>
    </template>
</definitions>)";

// A real parameter item laid out by hand: the definition's name, then a data set of version 1,
// element size 1, data type 0 and one group holding values.
std::vector<uint8_t> itemBytes(const std::string& definition, const std::vector<double>& values) {
    Bytes b;
    // The last two integers are the group count and the number of values in that group: {20, 21}
    // gives 1, 1, 0, 1, 2 and then two doubles. The broken items of the routing tests vary these
    // same fields, so a change of the layout must be made there as well.
    b.str(definition).i32(1).i32(1).i32(0).i32(1).i32(int32_t(values.size()));
    for (double v : values) b.f64(v);
    return b.get();
}

CByteBuffer bufferOf(const std::vector<uint8_t>& bytes) {
    CByteBuffer buffer;
    buffer.resize(int32_t(bytes.size()));
    // The data pointer of an empty vector may be null, and memcpy must not be given a null pointer
    // even for zero bytes.
    if (!bytes.empty()) std::memcpy(buffer.data(), bytes.data(), bytes.size());
    return buffer;
}

// A preset named name with "gain" set to gain.
CAudioPreset gainPreset(const char* name, double gain) {
    CAudioPreset preset;
    preset.setName(CString(name));
    // The key is relative to the registry's hierarchy, while the block inside starts with the full
    // name of the definition; the two differ and both have to fit.
    preset.items().findOrInsert(CString("gain"))->value = bufferOf(itemBytes("audio.modMain.gain", {gain}));
    return preset;
}

// One compressed block of the given tag around content.
std::vector<uint8_t> block(const std::vector<uint8_t>& content, uint32_t tag) {
    CWriteSeqBuffer out;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and so compiles
    // only in functions that return void. The same holds for the other helpers here that return
    // something.
    EXPECT_EQ(takeMessage(out.writeCompressedData(bufferOf(content), tag)), "");
    return contents(out);
}

// A preset list of one bank whose presets have the given names and no items.
std::vector<uint8_t> listOf(const std::vector<const char*>& names) {
    // The saved form is the bank count, then for each bank its name and preset count, then each
    // preset's name and item count. DamagedStoredListIsLoggedAndTheEmbeddedDefaultServes writes
    // that layout by hand with a wrong preset count.
    CPtrArray<CAudioPresetBank> banks;
    CAudioPresetBank& bank = banks.addNew();
    for (const char* name : names) bank.addPreset().setName(CString(name));
    CWriteSeqBuffer out;
    EXPECT_EQ(takeMessage(CAudioPresetBank::savePresetList(banks, out)), "");
    return contents(out);
}

// The text may stand anywhere in a line, so whatever the log puts before or after the message does
// not matter.
bool logged(kel::test::CLogCapture& log, const std::string& text) {
    const auto lines = log.lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Records the routing recomputations and writes "derived" with the context it was given, as the
// wrapper writes the parameters it derives from the routing.
class FakeRouting : public CAudioRoutingInfoProvider {
public:
    // The write carries the caller's undo step and deferred list, so undoing that step takes
    // "derived" back together with the values that caused the recomputation. The recorded pointers
    // serve for counting and null checks; a step may be gone once the call that passed it has
    // ended, so don't read through them later.
    void updateRouting(CAudioParamUndoData* undoData, CAudioParamUpdateList* deferredList) override {
        undoSteps.push_back(undoData);
        lists.push_back(deferredList);
        CAudioParamChangeContext context;
        context.undoData = undoData;
        context.deferredList = deferredList;
        Write w{0, 0, {derivedValue}};
        derived->applyUpdate(w.update(this), nullptr, context);
    }
    // Has to be set before the provider is given to a registry, because updateRouting uses it
    // without a null check.
    CAudioParam* derived = nullptr;
    // Differs from the definition's default of 0, so the first recomputation is a real change of
    // value and can be seen in the undo step.
    double derivedValue = 7;
    std::vector<CAudioParamUndoData*> undoSteps;
    std::vector<CAudioParamUpdateList*> lists;
};

// Starts the whole application for each test and builds one instance from the template. A fatal
// failure in SetUp skips the test's body but still runs TearDown, which is why the pointers start
// as null and are checked there.
class RegistryTree : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_folder.path().empty());
        // Set before the application starts, so that its per-user data lands in the temporary
        // folder. Some tests store a preset or a list of their own, which must reach neither the
        // real user's settings nor the next test. HOME is covered too, since it is the usual
        // fallback for the XDG folder.
        m_env.set("XDG_CONFIG_HOME", m_folder.path());
        m_env.set("HOME", m_folder.path());
        ensureAudioTypes();
        static const CObjectCreatorEntry table[] = {
            {"test:param-undo", createObjectOf<CAudioParamUndo>, CObject::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        // SetUp runs once per test while the type registry lasts for the whole process, so the
        // second and later tests find the type already there and must not register it again.
        if (!CObjectTypeRegistry::findCreator(CString("test:param-undo")))
            CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
        resources.addDefinition("SharedData.xml", kDefinitions);
        CAudioPresetBank bank;
        bank.setName(CString("Test"));
        // Program n holds gain 11 + n, and none of the three equals the definition's default of
        // 10. A gain read in a test therefore tells which program was applied, or that none was.
        for (const auto& [name, gain] :
             {std::pair{"z0or:One", 11.0}, {"z0or:Two", 12.0}, {"z0or:Three", 13.0}})
            bank.addPreset() = gainPreset(name, gain);
        CWriteSeqBuffer bankBytes;
        ASSERT_EQ(takeMessage(bank.save(bankBytes)), "");
        // The resource name has to match the file attribute of the master registry in the
        // definitions.
        resources.addBytes("TestBank.cbf", block(contents(bankBytes), CAudioPresetBank::kBlockTag));
        // The global list has two presets and the local one has one, with different names, so a
        // registry that reads the wrong store is noticed by the count alone.
        resources.addBytes("AppDataGlobal_dynlist",
                           block(listOf({"z0or1:G1", "z0or1:G2"}), CAppData::kTagList));
        resources.addBytes("AppDataLocal_dynlist", block(listOf({"z0or1:L1"}), CAppData::kTagList));
        // Comes after every resource is added, because the table is handed over here and the
        // definitions, the factory bank and the stored lists are needed from then on.
        start = std::make_unique<apptest::StartScope>(resources.table());
        ASSERT_EQ(start->error, "");
        makeInstance();
    }
    void TearDown() override {
        // The instance goes before the application it was built in. The pointer is still null when
        // SetUp failed before makeInstance.
        if (root) root->destroy();
        start.reset();
    }
    // The order matters: the tree is built and its registries initialised first, then the undo
    // gets its collector, then the parameters are created with their definitions, and
    // bindAllParams comes last. Only after that do the values of program 0 stand in the
    // parameters, so gain reads 11 when a test begins.
    void makeInstance() {
        root = new CObject();
        root->initAsRoot(nullptr);
        CError* error = root->createChild(plugin, CString("plugin"), CString("plugin"), true, nullptr);
        ASSERT_EQ(error, nullptr) << str(CError::getText(error));
        collector = child<CAudioParamCollector>("param-collector");
        undo = child<CAudioParamUndo>("interface-base");
        ASSERT_NE(collector, nullptr);
        ASSERT_NE(undo, nullptr);
        // The template gives the undo object no collector, so it is connected by hand, as the
        // plain fixture for registries does too.
        undo->setCollector(collector);
        master = child<CAudioParamRegistry>("param-registry");
        eq = child<CAudioParamRegistry>("param-registry-eq");
        eqPlain = child<CAudioParamRegistry>("param-registry-eq-plain");
        // "late" is left out on purpose: a test needs a parameter that has a definition but has
        // not been created when a preset brings a value for it.
        for (const char* name : {"gain", "inst", "derived", "eq.freq", "dyn.amount"}) param(name);
        collector->bindAllParams();
    }
    template <class T>
    T* child(const char* name) {
        return dynamic_cast<T*>(plugin->findChild(CString(name)));
    }
    // Creates the parameter if the collector has none of that name, so it can't be used to ask
    // whether one exists; findParam of the registry does that. Calling it again for a bound
    // parameter keeps the values, which value, set and text rely on, as they all come through
    // here.
    CAudioParam* param(const char* name) {
        std::string full = "plugin.modMain.";
        full += name;
        CAudioParam* p = collector->getParam(CString(full.c_str()));
        // With the remap, "plugin.modMain.gain" is looked up as "audio.modMain.gain".
        p->bindInfoFromDefs(kRemaps, nullptr, CAudioParamChangeContext());
        return p;
    }
    double value(const char* name, int32_t g = 0, int32_t e = 0) { return storedValue(param(name), g, e); }
    void set(const char* name, int32_t g, int32_t e, double v, CAudioParamUndoData* step = nullptr) {
        writeValue(param(name), g, e, v, step);
    }
    // The text is read under the parameter's lock. The returned std::string is complete before the
    // lock is released, because the result is built before local objects are destroyed.
    std::string text(const char* name, int32_t g = 0, int32_t e = 0) {
        CAudioParam* p = param(name);
        CAudioParamLock lock(p, nullptr);
        return str(p->getText(g, e));
    }
    // Gives the title of the last step in the list, not of the current position: steps that were
    // undone still count until they are dropped, so after an undo this may be the title of a redo
    // step.
    std::string lastTitle() {
        const int32_t n = undo->stepCount();
        return n > 0 ? str(undo->step(n - 1)->title()) : std::string();
    }
    // A new registry of the instance with the given attributes, initialised; init's message.
    std::string initRegistry(const std::vector<std::pair<const char*, const char*>>& attributes) {
        // Attributes have to be set before init, which reads them. The new object stays in the
        // instance as "extra" until the instance is destroyed, so a test that calls this
        // repeatedly destroys the previous one first. It gets no param-undo attribute unless the
        // caller passes one.
        CObject* object = nullptr;
        CError::destroy(plugin->addChild(object, CString("audio:param-registry"), CString("extra"), false));
        for (const auto& [name, value] : attributes)
            CError::destroy(object->setAttr(CString(name), CString(value), false));
        CError::destroy(object->setAttr(CString("param-collector"), CString("^param-collector"), false));
        // Kept before init runs, so the test can still destroy the object when init refuses its
        // attributes.
        extra = dynamic_cast<CAudioParamRegistry*>(object);
        return takeMessage(object->init());
    }

    // The same mapping as def-name-remap="plugin=audio" in the definitions, in the form that
    // bindInfoFromDefs takes; the two must agree.
    const std::vector<std::pair<CString, CString>> kRemaps{{CString("plugin"), CString("audio")}};
    kel::test::CTempFolder m_folder{"registry-tree"};
    kel::test::CEnvironment m_env;
    apptest::ResourceTable resources;
    std::unique_ptr<apptest::StartScope> start;
    // This is the one pointer TearDown destroys. The objects below are found inside its tree and
    // are borrowed, so they must not be used once it is gone.
    CObject* root = nullptr;
    CObject* plugin = nullptr;
    CAudioParamCollector* collector = nullptr;
    CAudioParamUndo* undo = nullptr;
    CAudioParamRegistry* master = nullptr;
    CAudioParamRegistry* eq = nullptr;
    CAudioParamRegistry* eqPlain = nullptr;
    CAudioParamRegistry* extra = nullptr;
};

TEST_F(RegistryTree, DefinitionsBuildTheRegistries) {
    ASSERT_NE(master, nullptr);
    ASSERT_NE(eq, nullptr);
    EXPECT_TRUE(master->isMaster());
    EXPECT_EQ(str(master->id()), "z0or");
    EXPECT_EQ(str(master->prefix()), "plugin.modMain.");
    EXPECT_EQ(master->undo(), undo);
    EXPECT_EQ(master->presetNameParam(), param("preset-name"));
    EXPECT_FALSE(eq->isMaster());
    EXPECT_EQ(str(eq->prefix()), "plugin.modMain.eq.");
    // The factory bank became the programs; program 0 was applied when the parameters were bound.
    CStringArray names;
    int32_t index = 0;
    master->getProgramNames(false, names, index);
    ASSERT_EQ(names.count(), 3);
    EXPECT_EQ(str(names[2]), "z0or:Three");
    EXPECT_EQ(index, 0);
    // With true as the first argument no program is reported as the current one, hence -1 where
    // the call above gave 0.
    master->getProgramNames(true, names, index);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(str(master->factoryBank()->name()), "Factory ROM");
    EXPECT_EQ(str(master->sessionBank()->name()), "Session Bank");
    // The value comes from "z0or:One"; without the factory bank the definition's default of 10
    // would be read.
    EXPECT_EQ(value("gain"), 11);
}

TEST_F(RegistryTree, RemapTextsThatInitRefuses) {
    struct Case {
        const char* remap;
        const char* message; // empty: accepted
    };
    // Each word between spaces must hold exactly one equals sign. "plugin" has none and "a=b=c"
    // has two, and one bad word refuses the whole text, which the message quotes in full. Extra
    // spaces are skipped, and an empty text simply has no pairs.
    const Case cases[] = {
        {"plugin", "Invalid remapping string 'plugin' defined."},
        {"plugin=audio a=b=c", "Invalid remapping string 'plugin=audio a=b=c' defined."},
        {"  plugin=audio   x=y ", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        const std::string message =
            initRegistry({{"hierarchy", "plugin.other"}, {"def-name-remap", c.remap}});
        EXPECT_EQ(message, c.message) << c.remap;
        extra->destroy();
    }
}

TEST_F(RegistryTree, MissingFactoryBankIsLoggedAndLeavesOneEmptyProgram) {
    kel::test::CLogCapture log;
    // A missing bank is no error for init, which returns an empty message and goes on. The id "ab"
    // is unlike the others so that the fallback name "ab:Default" is seen to be built from this
    // registry's own id.
    EXPECT_EQ(
        initRegistry(
            {{"hierarchy", "plugin.modMain"}, {"id", "ab"}, {"is-master", "true"}, {"file", "Missing.cbf"}}),
        "");
    EXPECT_TRUE(logged(log, "Factory bank 'Missing.cbf' not loaded."));
    CStringArray names;
    int32_t index = 0;
    extra->getProgramNames(false, names, index);
    ASSERT_EQ(names.count(), 1);
    EXPECT_EQ(str(names[0]), "ab:Default");
    EXPECT_EQ(extra->sessionBank()->preset(0).items().count(), 0);
}

TEST_F(RegistryTree, StoreNameWithASlashReadsTheGlobalStore) {
    auto* global = child<CAudioParamRegistry>("dyn-global");
    auto* local = child<CAudioParamRegistry>("dyn-local");
    ASSERT_NE(global->enumeratedBank(), nullptr);
    ASSERT_NE(local->enumeratedBank(), nullptr);
    // Both registries name "dynlist"; the leading slash selects the store and is not part of the
    // name looked up.
    ASSERT_EQ(global->enumeratedBank()->presetCount(), 2);
    EXPECT_EQ(str(global->enumeratedBank()->preset(1).name()), "z0or1:G2");
    ASSERT_EQ(local->enumeratedBank()->presetCount(), 1);
    EXPECT_EQ(str(local->enumeratedBank()->preset(0).name()), "z0or1:L1");
}

TEST_F(RegistryTree, DamagedStoredListIsLoggedAndTheEmbeddedDefaultServes) {
    // The user's own "dynlist" claims three presets and holds one.
    const std::vector<uint8_t> damaged = Bytes().i32(1).str("").i32(3).str("z0or1:Only").i32(0).get();
    // Data stored by the user takes precedence over the embedded resource of the same name, so the
    // new registry meets this list first. It is written after the application started, hence a
    // further registry is initialised to read it.
    ASSERT_EQ(takeMessage(appDataLocal()->setData(CString("dynlist"), bufferOf(damaged), nullptr,
                                                  CAppData::kTagList)),
              "");
    kel::test::CLogCapture log;
    EXPECT_EQ(
        initRegistry(
            {{"hierarchy", "plugin.modMain.dyn"}, {"is-enumerated", "true"}, {"store-name", "dynlist"}}),
        "");
    EXPECT_TRUE(logged(log, "Stored preset list 'dynlist' is damaged."));
    ASSERT_NE(extra->enumeratedBank(), nullptr);
    // One preset named L1 shows that the list was dropped as a whole: had the part read before the
    // end been kept, "z0or1:Only" would stand here.
    ASSERT_EQ(extra->enumeratedBank()->presetCount(), 1);
    EXPECT_EQ(str(extra->enumeratedBank()->preset(0).name()), "z0or1:L1");
}

TEST_F(RegistryTree, GroupActivationIsTitledWithTheGroupsName) {
    // Group 2 of eq.freq, stored by the eq registry, changed, then activated for group 2 only.
    for (int e = 0; e < 3; ++e) set("eq.freq", 2, e, 50 + e);
    // Both registries cover the same parameter, so each pass stores group 2 as 50, 51, 52, spoils
    // element 1 with 99 and gets 51 back. The plain writes carry no undo step, so each pass adds
    // just the step of its activation.
    for (CAudioParamRegistry* r : {eq, eqPlain}) {
        CWriteSeqBuffer out;
        ASSERT_EQ(takeMessage(r->acquirePreset(false, -1, 2, out)), "");
        const std::vector<uint8_t> bytes = contents(out);
        set("eq.freq", 2, 1, 99);
        set("eq.freq", 0, 1, 98);
        CMemoryReader in(bytes.data(), int32_t(bytes.size()));
        ASSERT_EQ(takeMessage(r->activatePreset(in, false, 2)), "");
        EXPECT_EQ(value("eq.freq", 2, 1), 51);
        EXPECT_EQ(value("eq.freq", 0, 1), 98); // group 0 untouched
    }
    // Element 2 of the group names, or the group counted from 1 without them.
    ASSERT_EQ(undo->stepCount(), 2);
    EXPECT_EQ(str(undo->step(0)->title()), "Equalizer preset activate (Drums)");
    EXPECT_EQ(str(undo->step(1)->title()), "Eq activate (3)");
}

TEST_F(RegistryTree, RenamingTheCurrentProgramIsOneUndoStep) {
    master->setCurrentProgram(1, nullptr);
    // The parameter holds the bare title, while the program's name carries the id in front: "Two"
    // against "z0or:Two". renamePreset takes the bare title as well.
    EXPECT_EQ(text("preset-name"), "Two");
    EXPECT_EQ(value("gain"), 12);
    master->renamePreset(1, CString("Bright"), nullptr);
    EXPECT_EQ(str(master->getCurrentProgramName()), "z0or:Bright");
    EXPECT_EQ(text("preset-name"), "Bright");
    ASSERT_EQ(undo->stepCount(), 1);
    EXPECT_EQ(lastTitle(), "Program name change");
    // Undo gives the text back, and the name listener the program's name.
    undo->setHistoryPosition(0, true);
    // The undo step holds the parameter's text and not the program's name; the name follows
    // because it is updated whenever the text changes.
    EXPECT_EQ(text("preset-name"), "Two");
    EXPECT_EQ(str(master->getCurrentProgramName()), "z0or:Two");
    // Renaming to the same title changes no value: no step, and the redo step stays.
    master->renamePreset(1, CString("Two"), nullptr);
    EXPECT_EQ(undo->stepCount(), 1);
    // Another program is renamed without an undo step; an index out of range changes nothing.
    master->renamePreset(2, CString("Other"), nullptr);
    master->renamePreset(3, CString("None"), nullptr);
    EXPECT_EQ(str(master->getProgramName(2)), "z0or:Other");
    // The bank has programs 0 to 2, so 3 is the first index outside, and asking for its name gives
    // an empty text.
    EXPECT_EQ(str(master->getProgramName(3)), "");
    EXPECT_EQ(undo->stepCount(), 1);
}

TEST_F(RegistryTree, DefaultPresetChangesWhatResetsRestore) {
    CAudioPreset preset = gainPreset("z0or:Mine", 42);
    CWriteSeqBuffer out;
    ASSERT_EQ(takeMessage(preset.save(out)), "");
    const std::vector<uint8_t> bytes = contents(out);
    const std::string name = str(master->getCurrentProgramName());
    CMemoryReader in(bytes.data(), int32_t(bytes.size()));
    master->setDefaultPreset(in);
    // The preset replaces the defaults of the parameters, not their values, so gain stays at
    // program 0's 11 until the reset below brings 42 instead of the definition's 10.
    EXPECT_EQ(value("gain"), 11); // no current value changes, nor the program's name
    EXPECT_EQ(str(master->getCurrentProgramName()), name);
    master->activateDefaultPreset();
    EXPECT_EQ(value("gain"), 42);

    // A stream that ends inside the record is logged and changes nothing.
    kel::test::CLogCapture log;
    // The record ends with the eight bytes of gain's value, so taking off three leaves the name,
    // the count and the key readable and breaks the item itself.
    const std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 3);
    CMemoryReader damaged(cut.data(), int32_t(cut.size()));
    master->setDefaultPreset(damaged);
    EXPECT_TRUE(logged(log, "Default preset not read."));
    set("gain", 0, 0, 5);
    master->activateDefaultPreset();
    // Gain was moved to 5 first, so 42 proves that the reset did something and that the damaged
    // stream left the earlier default in place.
    EXPECT_EQ(value("gain"), 42);
}

TEST_F(RegistryTree, UndoRestoresTextsAfterTheItemsWereReplaced) {
    CAudioParam* name = param("preset-name");
    const std::string before = text("preset-name");
    auto* step = new CAudioParamUndoData(CString("name"));
    CAudioParamChangeContext c;
    c.undoData = step;
    name->setText(0, 0, CString("First"), nullptr, nullptr, c);
    // The step belongs to the undo object from here on and is not deleted by the test.
    undo->submitData(step);
    // A later write replaces the parameter's own items; the step holds clones of its texts.
    name->setText(0, 0, CString("Second"), nullptr, nullptr, CAudioParamChangeContext());
    undo->setHistoryPosition(0, true);
    EXPECT_EQ(text("preset-name"), before);
    // Position 1 is the state after the step, whose new text is "First". The write of "Second" had
    // no step, so the history knows nothing of it and it is lost.
    undo->setHistoryPosition(1, true);
    EXPECT_EQ(text("preset-name"), "First");
}

TEST_F(RegistryTree, DefaultElementOdditiesAreLogged) {
    CAudioParam* gain = param("gain");
    CByteBuffer item = bufferOf(itemBytes("audio.modMain.gain", {33}));
    kel::test::CLogCapture log;
    // Elements 0, 1, 2 in turn build a default list of three elements.
    for (int32_t e = 0; e < 3; ++e)
        EXPECT_EQ(
            takeMessage(gain->loadData(item, nullptr, false, CAudioParamChangeContext(), 9999, e, false)),
            "");
    // An element may be one already held or the next one after the last, so loading 0, 1 and 2 in
    // turn grows the list to three. Element 5 would leave 3 and 4 without a value, which is why it
    // is refused below with a log line but without an error.
    EXPECT_EQ(gain->values().defaultCount(), 3);
    // Element 5 with three held: logged with the name, nothing written.
    EXPECT_EQ(takeMessage(gain->loadData(item, nullptr, false, CAudioParamChangeContext(), 9999, 5, false)),
              "");
    EXPECT_TRUE(logged(log, "Unexpected LoadElement 5 (expected 3). // plugin.modMain.gain"));
    // The same rule on the other path, with a message of its own wording. The log adds the
    // parameter's name after the slashes, so the name shows up twice in this one.
    gain->applyDefaultElement(9999, 7, false, nullptr, CAudioParamChangeContext());
    EXPECT_TRUE(logged(
        log, "Unexpected Element 7 (expected 3), param 'plugin.modMain.gain'. // plugin.modMain.gain"));
    EXPECT_EQ(gain->values().defaultCount(), 3);
}

TEST_F(RegistryTree, RoutingIsRecomputedAfterPresetsAndResets) {
    FakeRouting routing;
    routing.derived = param("derived");
    master->setRoutingInfoProvider(&routing);
    // A state restore: the recomputation gets the activation's step and list, and what it derives
    // joins that step.
    CWriteSeqBuffer out;
    ASSERT_EQ(takeMessage(gainPreset("z0or:Restored", 30).save(out)), "");
    const std::vector<uint8_t> bytes = contents(out);
    CMemoryReader in(bytes.data(), int32_t(bytes.size()));
    ASSERT_EQ(takeMessage(master->activatePreset(in, true, -1)), "");
    ASSERT_EQ(routing.undoSteps.size(), 1u);
    EXPECT_NE(routing.undoSteps[0], nullptr);
    EXPECT_NE(routing.lists[0], nullptr);
    // The restored preset holds no item for "derived"; the 7 was written by the routing object
    // during the activation.
    EXPECT_EQ(value("derived"), 7);
    EXPECT_EQ(lastTitle(), "Master preset activate");
    undo->setHistoryPosition(0, true);
    // One position back undoes both the preset's gain and the derived value, which shows that they
    // share a step.
    EXPECT_EQ(value("derived"), 0);
    EXPECT_EQ(value("gain"), 11);
    // Master reset calls it too, within the reset's step.
    routing.derivedValue = 9;
    master->activateDefaultPreset();
    EXPECT_EQ(routing.undoSteps.size(), 2u); // undoing writes snapshots, not a preset
    EXPECT_EQ(value("derived"), 9);
    EXPECT_EQ(lastTitle(), "Master reset");
    // Applying defaults changes no current value: no recomputation.
    CMemoryReader defaults(bytes.data(), int32_t(bytes.size()));
    master->setDefaultPreset(defaults);
    EXPECT_EQ(routing.undoSteps.size(), 2u);
    // The routing object is local to the test while the registry lives on until TearDown, so the
    // registry must let go of it before the body ends.
    master->setRoutingInfoProvider(nullptr);
}

TEST_F(RegistryTree, StoredDefaultPresetReplacesProgramZero) {
    CWriteSeqBuffer out;
    ASSERT_EQ(takeMessage(gainPreset("z0or:Mine", 42).save(out)), "");
    // Stored after the fixture's master registry was initialised, which therefore keeps its own
    // programs; the registry made below is the one that finds the stored preset.
    ASSERT_EQ(takeMessage(appDataLocal()->setData(CString("default-preset"), bufferOf(contents(out)), nullptr,
                                                  CAppData::kTagPreset)),
              "");
    EXPECT_EQ(initRegistry({{"hierarchy", "plugin.modMain"},
                            {"id", "z0or"},
                            {"is-master", "true"},
                            {"file", "TestBank.cbf"}}),
              "");
    CStringArray names;
    int32_t index = 0;
    extra->getProgramNames(false, names, index);
    ASSERT_EQ(names.count(), 3);
    EXPECT_EQ(str(names[0]), "z0or:Mine");
    EXPECT_EQ(str(names[1]), "z0or:Two");
    // Compares the stored bytes rather than a parameter's value, since the programs of this second
    // registry are what matters and not the live state it shares with the first.
    EXPECT_EQ(bytesOf(extra->sessionBank()->preset(0).items().find(CString("gain"))->value),
              itemBytes("audio.modMain.gain", {42}));
    // The factory bank keeps its own first preset.
    EXPECT_EQ(str(extra->factoryBank()->preset(0).name()), "z0or:One");
}

TEST_F(RegistryTree, AnItemOfAParameterNotCreatedYetCreatesAndLoadsIt) {
    CAudioPreset preset = gainPreset("z0or:Late", 11);
    preset.items().findOrInsert(CString("late"))->value = bufferOf(itemBytes("audio.modMain.late", {77}));
    CWriteSeqBuffer out;
    ASSERT_EQ(takeMessage(preset.save(out)), "");
    const std::vector<uint8_t> bytes = contents(out);
    CMemoryReader in(bytes.data(), int32_t(bytes.size()));
    ASSERT_EQ(takeMessage(master->activatePreset(in, false, -1)), "");
    // Asked before value is called, because value would create the parameter itself and hide a
    // failure. The 77 then differs from the definition's default of 1.
    EXPECT_NE(master->findParam(CString("late")), nullptr);
    EXPECT_EQ(value("late"), 77);
}

TEST_F(RegistryTree, ARestoreThatChangesNothingLeavesNoStep) {
    CWriteSeqBuffer out;
    ASSERT_EQ(takeMessage(master->acquirePreset(false, -1, -1, out)), "");
    const std::vector<uint8_t> bytes = contents(out);
    CMemoryReader in(bytes.data(), int32_t(bytes.size()));
    // Nothing was edited between saving and restoring, so every value written equals the one held
    // and the activation's step has nothing to record.
    ASSERT_EQ(takeMessage(master->activatePreset(in, true, -1)), "");
    EXPECT_EQ(undo->stepCount(), 0);
}

TEST_F(RegistryTree, AcquiringAProgramStoresTheLiveStateOnlyForTheCurrentOne) {
    set("gain", 0, 0, 50);
    // Another program is written as it is stored.
    CWriteSeqBuffer other;
    ASSERT_EQ(takeMessage(master->acquirePreset(false, 2, -1, other)), "");
    CWriteSeqBuffer stored;
    ASSERT_EQ(takeMessage(master->sessionBank()->preset(2).save(stored)), "");
    EXPECT_EQ(contents(other), contents(stored));
    // The live gain is already 50, yet program 0 still holds 11: writing program 2 must not store
    // the live state as a side effect.
    EXPECT_EQ(bytesOf(master->sessionBank()->preset(0).items().find(CString("gain"))->value),
              itemBytes("audio.modMain.gain", {11}));
    // -1 is the current program, which takes the live state first.
    CWriteSeqBuffer current;
    ASSERT_EQ(takeMessage(master->acquirePreset(false, -1, -1, current)), "");
    EXPECT_EQ(bytesOf(master->sessionBank()->preset(0).items().find(CString("gain"))->value),
              itemBytes("audio.modMain.gain", {50}));
    // Out of range: the index message, and the current program is not stored.
    CWriteSeqBuffer none;
    EXPECT_EQ(takeMessage(master->acquirePreset(false, 3, -1, none)), "Invalid preset index 3 specified.");
    // With true as the first argument, -1 does not mean the current program and is refused like
    // any other index out of range.
    EXPECT_EQ(takeMessage(master->acquirePreset(true, -1, -1, none)), "Invalid preset index -1 specified.");
}

TEST_F(RegistryTree, SwitchesThatDoNothingNotifyNobody) {
    class Counter : public CUpdateListener {
    public:
        // Detaches here and not in a base class, because by the time a base destructor runs, this
        // class's onUpdate is no longer there to be called.
        ~Counter() override { clearNotifier(); }
        void onUpdate(const CUpdateRecord*) override { ++count; }
        int count = 0;
    } counter;
    counter.setNotifier(master, nullptr);
    // 0 is the current program, and -1 and 3 lie just outside the three programs.
    for (int32_t index : {0, -1, 3}) master->setCurrentProgram(index, nullptr);
    EXPECT_EQ(counter.count, 0);
    EXPECT_EQ(master->getCurrentProgram(), 0);
    master->setCurrentProgram(2, nullptr);
    // At least one, because the number of notifications a switch sends is not part of what is
    // checked.
    EXPECT_GE(counter.count, 1);
    EXPECT_EQ(value("gain"), 13);
}

TEST(RoutingCompatibility, PresetsNeedWhatTheirRoutingUses) {
    struct Item {
        const char* key;
        std::vector<double> values;
    };
    struct Case {
        const char* what;
        std::vector<Item> items;
        bool needsMidSide;
        bool needsSideChain;
    };
    // Values are rounded, halves away from zero, before they are judged. A pair or mute is in use
    // when any value rounds to something other than 0, a side-chain when element i rounds to
    // something other than i: {0.2, 1.4, 2} gives 0, 1, 2 and needs nothing, {1, 0} needs
    // side-chain support.
    const Case cases[] = {
        {"no routing items", {}, false, false},
        {"pairs all 0, side-chain the identity",
         {{"ms-pairs", {0, 0, 0, 0}}, {"sidechain", {0, 1, 2}}},
         false,
         false},
        {"a mid/side pair", {{"ms-pairs", {0, 1, 0}}}, true, false},
        {"0.4 rounds to no pair", {{"ms-pairs", {0.4, -0.4}}}, false, false},
        {"0.5 rounds away from zero", {{"ms-pairs", {0, 0.5}}}, true, false},
        {"-0.5 rounds away from zero", {{"ms-pairs", {-0.5}}}, true, false},
        {"side-chain swapped", {{"sidechain", {1, 0}}}, false, true},
        {"side-chain near the identity", {{"sidechain", {0.2, 1.4, 2}}}, false, false},
        {"a muted side-chain channel", {{"sidechain-mute", {0, 1}}}, false, true},
        {"everything", {{"ms-pairs", {2}}, {"sidechain-mute", {1}}}, true, true},
        {"group 0 empty", {{"ms-pairs", {}}}, false, false},
    };
    for (const Case& c : cases) {
        CAudioPreset preset;
        for (const Item& item : c.items)
            preset.items().findOrInsert(CString(item.key))->value =
                bufferOf(itemBytes(std::string("audio.modMain.io-params.") + item.key, item.values));
        // Runs through the four combinations of support, bit 0 for mid/side and bit 1 for
        // side-chain. Support that a preset doesn't need does no harm, so "no routing items"
        // passes for all four and "everything" for flags 3 alone.
        for (int flags = 0; flags < 4; ++flags) {
            const bool midSide = flags & 1;
            const bool sideChain = flags & 2;
            const bool expected = (!c.needsMidSide || midSide) && (!c.needsSideChain || sideChain);
            EXPECT_EQ(CAudioPreset::isRoutingCompatible(preset.items(), midSide, sideChain), expected)
                << c.what << " mid/side " << midSide << " side-chain " << sideChain;
        }
    }
}

TEST(RoutingCompatibility, ItemsThatDoNotDecodeAreNotInUse) {
    // Intact, these two pairs would need mid/side support and be incompatible below, so a result
    // of true can only mean that the item was not taken into account.
    std::vector<uint8_t> pairs = itemBytes("audio.modMain.io-params.ms-pairs", {1, 1});
    // The first entry loses half of the last double, so its first value of 1 is still complete; it
    // must not count either, as an item is used whole or not at all.
    const std::vector<std::vector<uint8_t>> broken = {
        std::vector<uint8_t>(pairs.begin(), pairs.end() - 4),             // cut in the values
        std::vector<uint8_t>(pairs.begin(), pairs.begin() + 10),          // cut in the name
        Bytes().str("x").i32(2).i32(1).i32(0).i32(1).i32(1).f64(1).get(), // version 2
        Bytes().str("x").i32(1).i32(1).i32(1).i32(1).i32(1).i32(1).get(), // string data
        Bytes().str("x").i32(1).i32(1).i32(0).i32(0).get(),               // no group
    };
    for (size_t i = 0; i < broken.size(); ++i) {
        CAudioPreset preset;
        preset.items().findOrInsert(CString("ms-pairs"))->value = bufferOf(broken[i]);
        EXPECT_TRUE(CAudioPreset::isRoutingCompatible(preset.items(), false, false)) << i;
    }
}

} // namespace

} // namespace registrytreetest
