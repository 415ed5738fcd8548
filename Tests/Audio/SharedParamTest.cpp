// Shared parameters: two instances' collectors on one application-data store mirror a parameter
// both ways; the item's text is parsed by the first converter; the shared-storage declaration's
// checks.
#include "ParamTestSupport.h"

#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamSharedStorage.h"
#include "Core/App/AppDataString.h"
#include "Core/App/CAppDataLocal.h"

#include <gtest/gtest.h>

namespace audiotest::sharedparamtest {
namespace {

constexpr const char* kDefinitions = R"(<definitions><core:object name="audio"><core:object name="paramcvt">
    <audio:cvt-real name="real" decimals="2"/>
    <audio:cvt-text name="text"/>
</core:object>
<audio:param name="rms" element-size="1" converter="shared::audio.paramcvt.real" min-values="0" max-values="1"
             def-values="0.25"/>
<audio:param name="scheme" element-size="1" data-type="string" converter="shared::audio.paramcvt.text"
             def-values="Dark"/>
<audio:param name="palette" element-size="1" data-type="raw" is-single-group="true"
             converter="shared::audio.paramcvt.real" min-values="0" max-values="1" def-values="0"/>
</core:object></definitions>)";

// gtest builds a new fixture for each test, so no test sees the store object of another. The store
// is declared last and is therefore destroyed first, while the environment and folder objects
// still exist.
class SharedParamTest : public ::testing::Test {
protected:
    SharedParamTest() {
        // Comes before the store is constructed, so that its settings file falls in the temporary
        // folder and not in the configuration of whoever runs the tests.
        m_env.set("XDG_CONFIG_HOME", m_folder.path());
        store = std::make_unique<CAppDataLocal>(CString("Brennic"), CString("Audio Plug-Ins"),
                                                CString("HalmiraTest"));
    }
    // The name is the full path in kDefinitions, such as audio.rms. It must be that of a
    // parameter, since the lookup result is cast and dereferenced without a check.
    const CAudioParamInfo& info(const char* name) {
        return static_cast<const CAudioParamDef*>(defs.root->findObject(CString(name)))->info();
    }
    // The parameter "plugin.rms" (or "plugin.scheme") of an instance, bound to its info and shared.
    CAudioParam* shared(Instance& instance, const char* name,
                        CAudioParamCollector::CSharedParam** out = nullptr) {
        CAudioParam* p = instance.collector->getParam(CString((std::string("plugin.") + name).c_str()));
        // Binding comes before sharing here, so the parameter has its default and converter when
        // the shared parameter is made. BindingAfterTheSharedParameterKeepsTheStoredItem needs the
        // opposite order and therefore does not call this helper.
        p->setInfo(&info((std::string("audio.") + name).c_str()), nullptr, CAudioParamChangeContext());
        auto* s = instance.collector->addSharedParam(p->name(), store.get(),
                                                     CString((std::string("item-") + name).c_str()));
        if (out) *out = s;
        return p;
    }
    // The fallback text makes a missing item distinct from one that holds an empty text.
    std::string item(const char* name) {
        return str(readAppDataString(*store, CString(name), CString("<absent>")));
    }

    kel::test::CTempFolder m_folder{"sharedparam"};
    kel::test::CEnvironment m_env;
    AudioTree defs{kDefinitions};
    std::unique_ptr<CAppDataLocal> store;
};

TEST_F(SharedParamTest, AbsentItemGivesTheDefaultAndIsNotCreated) {
    ASSERT_EQ(defs.error, std::vector<std::string>{});
    Instance a;
    CAudioParamCollector::CSharedParam* s = nullptr;
    CAudioParam* p = shared(a, "rms", &s);
    EXPECT_EQ(str(s->defaultText()), "0.25");
    EXPECT_EQ(p->values().value(0, 0), 0.25);
    // Sharing must not store the default: a stored item wins over def-values, so a later change of
    // the default would have no effect.
    EXPECT_EQ(item("item-rms"), "<absent>");
    CAudioParam* t = shared(a, "scheme");
    EXPECT_EQ(str(t->getText(0, 0)), "Dark");
    EXPECT_EQ(item("item-scheme"), "<absent>");
}

TEST_F(SharedParamTest, TwoInstancesMirrorTheParameterBothWays) {
    Instance a;
    Instance b;
    CAudioParam* pa = shared(a, "rms");
    CAudioParam* pb = shared(b, "rms");
    // The second argument names the source of the change. With null the write counts as coming
    // from outside the shared parameter, so it goes on to the item and from there to b.
    pa->setValue(0, nullptr, nullptr, 0.5);
    EXPECT_EQ(item("item-rms"), "0.50");
    EXPECT_EQ(pb->values().value(0, 0), 0.5);
    pb->setValue(0, nullptr, nullptr, 0.75);
    EXPECT_EQ(pa->values().value(0, 0), 0.75);
    EXPECT_EQ(item("item-rms"), "0.75");

    CAudioParam* ta = shared(a, "scheme");
    CAudioParam* tb = shared(b, "scheme");
    tb->setText(0, 0, CString("Light"), nullptr, nullptr, CAudioParamChangeContext());
    EXPECT_EQ(str(ta->getText(0, 0)), "Light");
    EXPECT_EQ(item("item-scheme"), "Light");
}

TEST_F(SharedParamTest, WriteByTheSharedParameterItselfDoesNotRewriteTheItem) {
    Instance a;
    CAudioParamCollector::CSharedParam* s = nullptr;
    CAudioParam* p = shared(a, "rms", &s);
    // Naming s as the source marks the change as the shared parameter's own. Sending it on to the
    // item would be an echo, so the item stays absent even though 0.5 differs from the default.
    p->setValue(0, s, nullptr, 0.5);
    EXPECT_EQ(item("item-rms"), "<absent>");
}

// A parameter bound to its definition only after its shared parameter was made: the binding's
// default is not the user's choice, so the stored item is read rather than overwritten.
TEST_F(SharedParamTest, BindingAfterTheSharedParameterKeepsTheStoredItem) {
    // Has one decimal where the converter would write 0.50, so an item that still reads 0.5 was
    // not rewritten, not even with an equal value.
    writeAppDataString(*store, CString("item-rms"), CString("0.5"), this);
    writeAppDataString(*store, CString("item-scheme"), CString("Light"), this);
    Instance a;
    CAudioParam* p = a.collector->getParam(CString("plugin.rms"));
    CAudioParam* t = a.collector->getParam(CString("plugin.scheme"));
    // No info is set yet, so the parameters have no converter to parse the items with. The stored
    // values are expected once setInfo has run.
    a.collector->addSharedParam(p->name(), store.get(), CString("item-rms"));
    a.collector->addSharedParam(t->name(), store.get(), CString("item-scheme"));
    p->setInfo(&info("audio.rms"), nullptr, CAudioParamChangeContext());
    t->setInfo(&info("audio.scheme"), nullptr, CAudioParamChangeContext());
    EXPECT_EQ(item("item-rms"), "0.5");
    EXPECT_EQ(p->values().value(0, 0), 0.5);
    EXPECT_EQ(item("item-scheme"), "Light");
    EXPECT_EQ(str(t->getText(0, 0)), "Light");
    // From then on writes reach the item as usual.
    p->setValue(0, nullptr, nullptr, 0.75);
    EXPECT_EQ(item("item-rms"), "0.75");
}

struct ItemCase {
    const char* text;
    double value;
};

TEST_F(SharedParamTest, ItemTextIsParsedByTheConverterAndLimited) {
    Instance a;
    CAudioParam* p = shared(a, "rms");
    // Text that is no number gives 0.25, the default. 7 and -2 do parse and are then limited to
    // the range 0 to 1, giving 1.0 and 0.0.
    const ItemCase cases[] = {{"abc", 0.25}, {"0.5", 0.5}, {"7", 1.0}, {"-2", 0.0}};
    for (const ItemCase& c : cases) {
        SCOPED_TRACE(c.text);
        p->setValue(0, nullptr, nullptr, 0.25); // also rewrites the item
        writeAppDataString(*store, CString("item-rms"), CString(c.text), this);
        EXPECT_EQ(p->values().value(0, 0), c.value);
    }
}

CByteBuffer bytesOf(std::initializer_list<uint8_t> list) {
    CByteBuffer bytes;
    bytes.allocate(int32_t(list.size()));
    std::copy(list.begin(), list.end(), bytes.data());
    return bytes;
}

std::vector<uint8_t> vectorOf(const CByteBuffer& bytes) {
    return std::vector<uint8_t>(bytes.data(), bytes.data() + bytes.size());
}

// The value of a raw parameter is a number that toItemId turns into an id, and the bytes
// themselves are in items(). The lock is held until the bytes have been copied out, so the
// returned vector needs no lock.
std::vector<uint8_t> rawOf(CAudioParam* p) {
    CAudioParamLock lock(p, nullptr);
    const CAudioParamStorage& values = p->values();
    return vectorOf(values.items().getRaw(CAudioParamStorage::toItemId(values.value(0, 0))));
}

// What an instance's start does: program 0 of the session bank written over every parameter,
// the shared ones at their defaults and the raw one empty (a preset holding no palette).
class StartupRegistry : public CAudioParamRegistry {
public:
    void applyStartupPreset() override {
        // These values equal the defaults and differ from the stored Light and 0.75, so a preset
        // that won would show up in both the item and the parameter.
        text->setText(0, 0, CString("Dark"), nullptr, nullptr, CAudioParamChangeContext());
        real->setValue(0, nullptr, nullptr, 0.25);
        CByteBuffer none;
        raw->setRaw(0, 0, none, nullptr, nullptr, CAudioParamChangeContext());
    }
    // All three must be set before the preset is applied, because applyStartupPreset dereferences
    // them unchecked.
    CAudioParam* text = nullptr;
    CAudioParam* real = nullptr;
    CAudioParam* raw = nullptr;
};

// The settings the user stored win over the start-up preset: neither their items nor the
// parameters take the preset's values, and writes after the start go through as before.
TEST_F(SharedParamTest, StoredSettingsWinOverTheStartupPreset) {
    static const CObjectCreatorEntry table[] = {
        {"test:startup-registry", createObjectOf<StartupRegistry>, CObject::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    // The type registry outlives a single test, so when the tests are repeated in one process the
    // name is already there and must not be registered again.
    if (!CObjectTypeRegistry::findCreator(CString("test:startup-registry")))
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
    writeAppDataString(*store, CString("item-scheme"), CString("Light"), nullptr);
    writeAppDataString(*store, CString("item-rms"), CString("0.75"), nullptr);
    ASSERT_EQ(takeMessage(store->setData(CString("item-palette"), bytesOf({1, 2, 3, 5, 8}), nullptr,
                                         CAppData::kTagData)),
              "");

    Instance a;
    CObject* object = nullptr;
    CError::destroy(a.plugin->addChild(object, CString("test:startup-registry"), CString("m"), false));
    auto* registry = dynamic_cast<StartupRegistry*>(object);
    ASSERT_NE(registry, nullptr);
    registry->configure(CString("plugin.none"), false, true, false);
    a.collector->addRegistry(registry);
    // Sharing comes before bindAllParams, so the items are attached and the preset's pointers are
    // set by the time the start runs.
    registry->text = shared(a, "scheme");
    registry->real = shared(a, "rms");
    registry->raw = shared(a, "palette");
    a.collector->bindAllParams();

    EXPECT_EQ(item("item-scheme"), "Light");
    EXPECT_EQ(str(registry->text->getText(0, 0)), "Light");
    EXPECT_EQ(item("item-rms"), "0.75");
    EXPECT_EQ(registry->real->values().value(0, 0), 0.75);
    CByteBuffer stored;
    store->getData(CString("item-palette"), stored, CAppData::kTagData, false);
    EXPECT_EQ(vectorOf(stored), (std::vector<uint8_t>{1, 2, 3, 5, 8}));
    EXPECT_EQ(rawOf(registry->raw), (std::vector<uint8_t>{1, 2, 3, 5, 8}));

    registry->text->setText(0, 0, CString("Blue"), nullptr, nullptr, CAudioParamChangeContext());
    EXPECT_EQ(item("item-scheme"), "Blue");
    CByteBuffer next = bytesOf({13, 21});
    registry->raw->setRaw(0, 0, next, nullptr, nullptr, CAudioParamChangeContext());
    store->getData(CString("item-palette"), stored, CAppData::kTagData, false);
    EXPECT_EQ(vectorOf(stored), (std::vector<uint8_t>{13, 21}));
}

// Reading takes an empty raw item for no item at all, so writing one would only erase what was
// stored: an empty raw value leaves the item as it is, and the parameter takes it back.
TEST_F(SharedParamTest, EmptyRawValueNeverErasesTheItem) {
    ASSERT_EQ(
        takeMessage(store->setData(CString("item-palette"), bytesOf({4, 6}), nullptr, CAppData::kTagData)),
        "");
    Instance a;
    Instance b;
    CAudioParam* pa = shared(a, "palette");
    CAudioParam* pb = shared(b, "palette");
    ASSERT_EQ(rawOf(pa), (std::vector<uint8_t>{4, 6}));
    CByteBuffer none;
    pa->setRaw(0, 0, none, nullptr, nullptr, CAudioParamChangeContext());
    CByteBuffer stored;
    store->getData(CString("item-palette"), stored, CAppData::kTagData, false);
    EXPECT_EQ(vectorOf(stored), (std::vector<uint8_t>{4, 6}));
    EXPECT_EQ(rawOf(pa), (std::vector<uint8_t>{4, 6}));
    // An empty value passed on through the store would show here, in the instance that did not
    // write.
    EXPECT_EQ(rawOf(pb), (std::vector<uint8_t>{4, 6}));
}

// A drag rewrites a shared parameter at every tick: the other instance and the store's cache
// follow each write at once, while the settings file (what the next load of the library reads)
// is written coalesced, and holds the last value once the store is flushed.
TEST_F(SharedParamTest, ManyWritesReachTheOtherInstanceAtOnceAndTheFileWhenFlushed) {
    Instance a;
    Instance b;
    CAudioParam* pa = shared(a, "palette");
    CAudioParam* pb = shared(b, "palette");
    // A separate store object with the same three names has no cache in common with store, so it
    // sees only what is in the file. A missing item comes back as an empty vector.
    auto nextLoad = [] {
        CAppDataLocal fresh(CString("Brennic"), CString("Audio Plug-Ins"), CString("HalmiraTest"));
        CByteBuffer bytes;
        fresh.getData(CString("item-palette"), bytes, CAppData::kTagData, false);
        return vectorOf(bytes);
    };
    for (uint8_t tick = 1; tick <= 40; ++tick) {
        CByteBuffer next = bytesOf({tick, 7});
        pa->setRaw(0, 0, next, nullptr, nullptr, CAudioParamChangeContext());
        // Checked within the loop, so a mirror that only catches up after the last tick fails at
        // the first one.
        ASSERT_EQ(rawOf(pb), (std::vector<uint8_t>{tick, 7}));
        CByteBuffer stored;
        store->getData(CString("item-palette"), stored, CAppData::kTagData, false);
        ASSERT_EQ(vectorOf(stored), (std::vector<uint8_t>{tick, 7}));
    }
    EXPECT_TRUE(store->hasPendingWrites());
    EXPECT_EQ(nextLoad(), std::vector<uint8_t>{});
    EXPECT_EQ(takeMessage(store->flushPendingWrites()), "");
    EXPECT_EQ(nextLoad(), (std::vector<uint8_t>{40, 7}));
}

TEST(ParamSharedStorage, ChecksItsAttributes) {
    struct Case {
        const char* attributes;
        const char* message;
    };
    // Each failing row lacks or misspells one attribute. Local with a capital is refused, so the
    // type names are case-sensitive, and a missing type is reported like an empty one.
    const Case cases[] = {
        {R"(data-name="d" storage-type="local")", "Invalid parameter name specified."},
        {R"(param="p" storage-type="local")", "Invalid shared data name specified."},
        {R"(param="p" data-name="d" storage-type="Local")", "Invalid storage type \"Local\" specified."},
        {R"(param="p" data-name="d")", "Invalid storage type \"\" specified."},
        {R"(param="p" data-name="d" storage-type="global")", nullptr},
    };
    for (const Case& c : cases) {
        AudioTree t(std::string("<definitions><audio:param-shared-storage name=\"s\" ") + c.attributes +
                    "/></definitions>");
        if (!c.message) {
            EXPECT_EQ(t.error, std::vector<std::string>{});
            const auto* s = t.find<CAudioParamSharedStorage>("s");
            EXPECT_EQ(s->storageType(), 2);
            EXPECT_EQ(str(s->paramName()), "p");
            EXPECT_EQ(str(s->dataName()), "d");
            continue;
        }
        ASSERT_FALSE(t.error.empty()) << c.attributes;
        EXPECT_EQ(t.error[0], c.message);
        // rfind from position 0 can match only at the start, which makes this a prefix test: the
        // second entry must begin with the location, and whatever follows is left open.
        EXPECT_EQ(t.error[1].rfind("Audio/CAudioParamSharedStorage( ", 0), 0u) << t.error[1];
    }
}

} // namespace
} // namespace audiotest::sharedparamtest
