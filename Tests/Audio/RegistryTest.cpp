// Registries on a small instance tree: a master registry with programs and an undo history, a
// plain and an enumerated registry, a dozen parameters. State save and restore, compatibility,
// damaged items, undo steps, programs, A/B comparison, master reset, banks, enumerated selection.
#include "ParamTestSupport.h"

#include "Audio/Params/CAudioParamUndo.h"
#include "Audio/Params/CAudioPreset.h"
#include "Audio/Params/CAudioPresetBank.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

namespace registrytest {

using namespace kel;
using namespace audiotest;

namespace {

class RegistryTest : public ::testing::Test {
protected:
    RegistryTest() {
        static const CObjectCreatorEntry table[] = {
            {"audio:param-undo", createObjectOf<CAudioParamUndo>, CObject::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
        CObject* object = nullptr;
        CError::destroy(inst.plugin->addChild(object, CString("audio:param-undo"), CString("undo"), false));
        undo = dynamic_cast<CAudioParamUndo*>(object);
        CError::destroy(undo->setAttr(CString("undo-count-max"), CString("32"), false));
        CError::destroy(undo->init());
        undo->setCollector(inst.collector);

        master = inst.makeRegistry("param-registry", "plugin.modMain", false, true);
        master->setId(CString("z0or"));
        master->setCollector(inst.collector);
        master->setUndo(undo);
        eq = inst.makeRegistry("param-registry-eq", "plugin.modMain.eq", false);
        eq->setId(CString("z0or0"));
        eq->setCollector(inst.collector);
        eq->setUndo(undo);
        dyn = inst.makeRegistry("param-registry-dyn", "plugin.modMain.dyn", true);
        dyn->setId(CString("z0or1"));
        dyn->setCollector(inst.collector);

        instInfo.info.isPersistent = true;
        // Names of the parameters, relative to "plugin.modMain."; "inst" is persistent only.
        bind("gain", gainInfo);
        bind("eq.freq", freqInfo);
        bind("eq.bw", bwInfo);
        bind("dyn.amount", dynAmountInfo);
        bind("dyn.ratio", dynRatioInfo);
        bind("inst", instInfo);
        bind("preset-name", nameInfo);
        for (int i = 0; i < 5; ++i) bind((std::string("p") += std::to_string(i)).c_str(), extra[i]);
        master->setPresetNameParam(param("preset-name"));
        master->setupBanks(nullptr, 10);
        inst.collector->addRegistry(master);
        inst.collector->addRegistry(eq);
        inst.collector->addRegistry(dyn);
        inst.collector->bindAllParams();
    }

    void bind(const char* name, TestInfo& info) {
        CAudioParam* p = param(name);
        p->setInfo(&info.info, nullptr, CAudioParamChangeContext());
    }
    CAudioParam* param(const char* name) {
        return inst.collector->getParam(CString(("plugin.modMain." + std::string(name)).c_str()));
    }
    double value(const char* name, int32_t g = 0, int32_t e = 0) { return storedValue(param(name), g, e); }
    void set(const char* name, int32_t g, int32_t e, double v, CAudioParamUndoData* step = nullptr) {
        writeValue(param(name), g, e, v, step);
    }
    std::vector<uint8_t> save(CAudioParamRegistry* r) {
        CWriteSeqBuffer out;
        CError* error = r->acquirePreset(false, -1, -1, out);
        EXPECT_EQ(error, nullptr) << str(CError::getText(error));
        CError::destroy(error);
        return contents(out);
    }
    CError* restore(CAudioParamRegistry* r, const std::vector<uint8_t>& bytes, bool persistent = true) {
        CMemoryReader in(bytes.data(), int32_t(bytes.size()));
        return r->activatePreset(in, persistent, -1);
    }
    std::vector<double> snapshot() {
        std::vector<double> out;
        for (const char* n : {"gain", "eq.freq", "eq.bw", "dyn.amount", "dyn.ratio", "inst", "p0", "p4"})
            out.push_back(value(n));
        return out;
    }

    Instance inst;
    CAudioParamUndo* undo = nullptr;
    CAudioParamRegistry* master = nullptr;
    CAudioParamRegistry* eq = nullptr;
    CAudioParamRegistry* dyn = nullptr;
    TestInfo gainInfo{"audio.modMain.gain", 0, {{10}}};
    TestInfo freqInfo{"audio.modMain.eq.freq", 0, {{20, 21, 22}}};
    TestInfo bwInfo{"audio.modMain.eq.bw", 0, {{30}}};
    TestInfo dynAmountInfo{"audio.modMain.dyn.amount", 0, {{40}}};
    TestInfo dynRatioInfo{"audio.modMain.dyn.ratio", 0, {{50}}};
    TestInfo instInfo{"audio.modMain.inst", 0, {{60}}, false};
    TestInfo nameInfo{"audio.modMain.preset-name", CAudioParamStorage::kDataString, {{1}}};
    TestInfo extra[5] = {{"audio.modMain.p0", 0, {{1}}},
                         {"audio.modMain.p1", 0, {{2}}},
                         {"audio.modMain.p2", 0, {{3}}},
                         {"audio.modMain.p3", 0, {{4}}},
                         {"audio.modMain.p4", 0, {{5}}}};
};

TEST_F(RegistryTest, StateSaveWritesOnePresetRecordOfTheCurrentProgram) {
    set("gain", 0, 0, 12);
    const std::vector<uint8_t> bytes = save(master);
    // Name "z0or:Default", then the item count, then the items in key order. The two "dyn."
    // parameters belong to the enumerated registry alone: 10 items.
    Bytes head;
    head.str("z0or:Default").i32(10);
    ASSERT_GE(bytes.size(), head.get().size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(head.get().size())), head.get());
    // First key in byte order is "eq.bw"; its block begins with the definition's name.
    Bytes key;
    key.str("eq.bw");
    const size_t at = head.get().size();
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + long(at), bytes.begin() + long(at + key.get().size())),
              key.get());
    Bytes def;
    def.str("audio.modMain.eq.bw");
    const size_t blockAt = at + key.get().size() + 4;
    EXPECT_EQ(
        std::vector<uint8_t>(bytes.begin() + long(blockAt), bytes.begin() + long(blockAt + def.get().size())),
        def.get());
    // The live state went into the current program first.
    CAudioPreset stored = master->sessionBank()->preset(0);
    EXPECT_EQ(stored.items().count(), 10);
}

TEST_F(RegistryTest, RestoreGivesBackValuesNameAndPersistentValues) {
    set("gain", 0, 0, 12);
    set("eq.freq", 0, 2, 77);
    set("inst", 0, 0, 61);
    const std::vector<double> before = snapshot();
    const std::vector<uint8_t> bytes = save(master);
    set("gain", 0, 0, 1);
    set("eq.freq", 0, 2, 2);
    set("inst", 0, 0, 3);
    CError* error = restore(master, bytes);
    EXPECT_EQ(error, nullptr) << str(CError::getText(error));
    CError::destroy(error);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(str(master->getCurrentProgramName()), "z0or:Default");
    // The restore changed values: one undo step titled with the naming and " activate".
    ASSERT_EQ(undo->stepCount(), 1);
    EXPECT_EQ(str(undo->step(0)->title()), " activate");
    // The render thread receives the restored values.
    inst.collector->handOverPendingUpdates();
    EXPECT_EQ(param("gain")->audioValues().value(0, 0), 12);
}

// Hears a parameter's writes and asks, from another thread, for something of the registry that
// needs its parameter map: that must not wait for the write to end. A write holds the parameter's
// lock, and a write to an enumerated preset's selector goes on to lock a registry's map; a
// registry that kept its map locked while it wrote its parameters would take the two the other
// way round, and two threads could then wait for each other for ever.
class MapProbeListener : public CUpdateListener {
public:
    explicit MapProbeListener(CAudioParamRegistry* registry) : m_registry(registry) {}
    ~MapProbeListener() override { clearNotifier(); }
    void onUpdate(const CUpdateRecord*) override {
        if (asked.valid()) return;
        asked = std::async(std::launch::async, [registry = m_registry] { return registry->paramCount(); });
        answeredDuringWrite = asked.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    }
    std::future<int32_t> asked;
    bool answeredDuringWrite = false;

private:
    CAudioParamRegistry* m_registry;
};

TEST_F(RegistryTest, ParametersAreWrittenWithoutTheRegistryMapLocked) {
    set("gain", 0, 0, 12);
    const std::vector<uint8_t> bytes = save(master);
    set("gain", 0, 0, 1);
    MapProbeListener probe(master);
    probe.setNotifier(inst.collector, param("gain"));
    CError* error = restore(master, bytes);
    EXPECT_EQ(error, nullptr) << str(CError::getText(error));
    CError::destroy(error);
    EXPECT_EQ(value("gain"), 12);
    ASSERT_TRUE(probe.asked.valid()) << "the restore wrote no gain";
    EXPECT_TRUE(probe.answeredDuringWrite);
    EXPECT_GT(probe.asked.get(), 0);
}

TEST_F(RegistryTest, ForeignIdAndDamagedItemsChangeNothing) {
    set("gain", 0, 0, 12);
    std::vector<uint8_t> bytes = save(master);
    set("gain", 0, 0, 33);
    const std::vector<double> before = snapshot();
    const int32_t pending = inst.collector->pendingCount();

    CAudioPreset foreign;
    {
        CMemoryReader in(bytes.data(), int32_t(bytes.size()));
        CError::destroy(foreign.load(in));
    }
    foreign.setName(CString("KLIO:Default"));
    CWriteSeqBuffer out;
    CError::destroy(foreign.save(out));
    CError* error = restore(master, contents(out));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(str(error->lines()[0]), "Incompatible preset.");
    CError::destroy(error);
    EXPECT_EQ(snapshot(), before);

    // "p4" (last in key order) cut to its definition name only: every item before it would apply,
    // but nothing may change.
    CAudioPreset damaged = foreign;
    damaged.setName(CString("z0or:Damaged"));
    Bytes cut;
    cut.str("audio.modMain.p4");
    CByteBuffer& item = damaged.items().find(CString("p4"))->value;
    item.resize(int32_t(cut.get().size()));
    CWriteSeqBuffer out2;
    CError::destroy(damaged.save(out2));
    error = restore(master, contents(out2));
    EXPECT_NE(error, nullptr);
    CError::destroy(error);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(str(master->getCurrentProgramName()), "z0or:Default");
    EXPECT_EQ(undo->stepCount(), 0);
    EXPECT_EQ(inst.collector->pendingCount(), pending);
}

TEST_F(RegistryTest, UndoLimitMergeAndPositions) {
    for (int i = 0; i < 33; ++i) {
        auto* step = new CAudioParamUndoData(numbered("s", i));
        set("gain", 0, 0, i, step);
        undo->submitData(step);
    }
    CStringArray titles;
    int32_t position = -1;
    undo->getHistory(titles, position);
    EXPECT_EQ(titles.count(), 33);
    EXPECT_EQ(position, 32);
    EXPECT_EQ(str(titles[0]), "Undo history start");
    EXPECT_EQ(str(titles[1]), "s1");

    // Two steps with merge id 7 become one: old values of the first, new values of the second.
    undo->clearHistory();
    set("gain", 0, 0, 5);
    auto* a = new CAudioParamUndoData(CString("drag"), true, 7);
    set("gain", 0, 0, 6, a);
    undo->submitData(a);
    auto* b = new CAudioParamUndoData(CString("drag"), true, 7);
    set("gain", 0, 0, 9, b);
    undo->submitData(b);
    EXPECT_EQ(undo->stepCount(), 1);
    undo->setHistoryPosition(0, true);
    EXPECT_EQ(value("gain"), 5);
    undo->setHistoryPosition(1, true);
    EXPECT_EQ(value("gain"), 9);

    // A step that touched no storable parameter is dropped.
    auto* empty = new CAudioParamUndoData(CString("nothing"));
    undo->submitData(empty);
    EXPECT_EQ(undo->stepCount(), 1);

    // A run whose first step touched more than the later ones (the gesture's first write also
    // renamed the preset) is still one step: the parameters only the first touched keep its new
    // values. A step that touches a parameter the run has not is a step of its own.
    undo->clearHistory();
    set("gain", 0, 0, 1);
    set("p0", 0, 0, 2);
    auto* first = new CAudioParamUndoData(CString("run"), true, 3);
    set("gain", 0, 0, 11, first);
    set("p0", 0, 0, 12, first);
    undo->submitData(first);
    for (double v : {21.0, 31.0}) {
        auto* later = new CAudioParamUndoData(CString("run"), true, 3);
        set("gain", 0, 0, v, later);
        undo->submitData(later);
    }
    EXPECT_EQ(undo->stepCount(), 1);
    auto* other = new CAudioParamUndoData(CString("run"), true, 3);
    set("p1", 0, 0, 40, other);
    undo->submitData(other);
    EXPECT_EQ(undo->stepCount(), 2);
    undo->setHistoryPosition(0, true);
    EXPECT_EQ(value("gain"), 1);
    EXPECT_EQ(value("p0"), 2);
    EXPECT_EQ(value("p1"), 2);
    undo->setHistoryPosition(1, true);
    EXPECT_EQ(value("gain"), 31);
    EXPECT_EQ(value("p0"), 12);
    EXPECT_EQ(value("p1"), 2);
}

TEST_F(RegistryTest, UndoLimitFromAttribute) {
    struct Case {
        const char* text;
        int32_t limit;
    } cases[] = {{"0", 4}, {"3", 4}, {"4", 4}, {"5", 5}, {"32", 32}};
    for (const Case& c : cases) {
        CAudioParamUndo u;
        u.initAsRoot(nullptr);
        CError::destroy(u.setAttr(CString("undo-count-max"), CString(c.text), false));
        CError::destroy(u.init());
        EXPECT_EQ(u.limit(), c.limit) << c.text;
    }
}

TEST_F(RegistryTest, ProgramsKeepValuesAndHistories) {
    auto* step = new CAudioParamUndoData(CString("edit"));
    set("gain", 0, 0, 44, step);
    undo->submitData(step);
    master->setCurrentProgram(1, nullptr);
    EXPECT_EQ(undo->stepCount(), 0);
    set("gain", 0, 0, 55);
    master->setCurrentProgram(0, nullptr);
    EXPECT_EQ(value("gain"), 44);
    ASSERT_EQ(undo->stepCount(), 1);
    EXPECT_EQ(str(undo->step(0)->title()), "edit");
    master->setCurrentProgram(1, nullptr);
    EXPECT_EQ(value("gain"), 55);
    // Out of range or current: nothing.
    for (int32_t index : {-1, 1, 10}) master->setCurrentProgram(index, nullptr);
    EXPECT_EQ(master->getCurrentProgram(), 1);
}

TEST_F(RegistryTest, ExchangingTwiceIsTheIdentity) {
    set("gain", 0, 0, 20);
    master->updateShadowPreset();
    auto* step = new CAudioParamUndoData(CString("b"));
    set("gain", 0, 0, 70, step);
    undo->submitData(step);
    const std::vector<double> b = snapshot();
    master->exchangeShadowPreset();
    EXPECT_EQ(value("gain"), 20);
    EXPECT_EQ(undo->stepCount(), 0);
    master->exchangeShadowPreset();
    EXPECT_EQ(snapshot(), b);
    EXPECT_EQ(undo->stepCount(), 1);
}

TEST_F(RegistryTest, MasterResetSparesPersistentParameters) {
    set("gain", 0, 0, 90);
    set("inst", 0, 0, 99);
    master->activateDefaultPreset();
    EXPECT_EQ(value("gain"), 10);
    EXPECT_EQ(value("inst"), 99);
    ASSERT_EQ(undo->stepCount(), 1);
    EXPECT_EQ(str(undo->step(0)->title()), "Master reset");
    undo->setHistoryPosition(0, true);
    EXPECT_EQ(value("gain"), 90);
}

TEST_F(RegistryTest, BankOfThreeIntoTenPrograms) {
    CAudioPresetBank bank;
    for (int i = 0; i < 3; ++i) {
        set("gain", 0, 0, 70 + i);
        CAudioPreset& p = bank.addPreset();
        master->storePreset(p, -1);
        p.setName(numbered("z0or:B", i));
    }
    master->setCurrentProgram(5, nullptr);
    set("gain", 0, 0, 15);
    CWriteSeqBuffer out;
    CError::destroy(bank.save(out));
    const std::vector<uint8_t> bytes = contents(out);
    CMemoryReader in(bytes.data(), int32_t(bytes.size()));
    CError* error = master->activateBank(in, true);
    EXPECT_EQ(error, nullptr);
    CError::destroy(error);
    EXPECT_EQ(value("gain"), 15); // current program 5 is beyond the bank
    EXPECT_EQ(str(master->getProgramName(2)), "z0or:B2");
    EXPECT_EQ(str(master->getProgramName(3)), "z0or:Default");
    master->setCurrentProgram(1, nullptr);
    EXPECT_EQ(value("gain"), 71);
}

TEST_F(RegistryTest, EnumeratedSelectionAppliesOrResets) {
    auto* bank = new CAudioPresetBank();
    set("dyn.amount", 1, 0, 41);
    set("dyn.ratio", 1, 0, 51);
    CAudioPreset& p = bank->addPreset();
    dyn->storePreset(p, 1);
    dyn->setEnumeratedBank(bank);
    set("dyn.amount", 1, 0, 0);
    set("dyn.ratio", 1, 0, 0);
    CAudioParamUpdate u;
    double v = 0;
    u.group = 1;
    u.elementCount = 1;
    u.values = &v;
    dyn->selectEnumeratedPreset(*param("dyn.amount"), u, CAudioParamChangeContext());
    EXPECT_EQ(value("dyn.amount", 1), 41);
    EXPECT_EQ(value("dyn.ratio", 1), 51);
    for (double out : {-1.0, 1.0}) {
        v = out;
        dyn->selectEnumeratedPreset(*param("dyn.amount"), u, CAudioParamChangeContext());
        EXPECT_EQ(param("dyn.amount")->values().elementCount(1), 0) << out;
    }
}

} // namespace

} // namespace registrytest
