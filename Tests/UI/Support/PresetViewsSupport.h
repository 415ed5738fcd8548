// The preset views on headless editors over the in-process audio side of the channel tests (the
// master registry "z0or" with its three-preset factory bank "Test"): a client connector that
// writes down every registry request with its arguments before running it, helpers that write
// shared-bank items into the application's stores, and presets with routing items.
// Test code only; main thread.
#pragma once

#include "ParamBindingSupport.h"

#include "Audio/Params/CAudioPresetBank.h"
#include "Core/App/CAppDataGlobal.h"
#include "Core/App/CAppDataLocal.h"
#include "Core/App/CApplication.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Other/ResourceTypes.h"
#include "Platform/CMainRunLoop.h"
#include "Support/SyntheticFont.h"

#include <string>
#include <vector>

namespace presettest {

using namespace bindtest;

// Runs each request after writing it down; registry requests with their arguments:
//   "set-current-program <index>", "activate-factory-preset <index>", "rename-preset <index> <title>",
//   "activate-preset g<group> <preset name>", "request-preset r<request> f<factory> i<index> g<group>",
//   "request-bank r<request> f<factory>", "set-default-preset <preset name>", others by name.
class PresetTapConnector : public CParamInterfaceClientConnectorUni {
public:
    std::vector<std::string> sent;

    bool sendToBase(CByteBuffer& block) override {
        Message m(block.data(), block.data() + block.size());
        sent.push_back(describe(m));
        return CParamInterfaceClientConnectorUni::sendToBase(block);
    }
    // The registry requests since the last call (listen and unlisten included).
    std::vector<std::string> take() {
        std::vector<std::string> out;
        for (const std::string& line : sent)
            if (line.rfind("change", 0) != 0 && line.rfind("create", 0) != 0 &&
                line.rfind("submit", 0) != 0 && line != "listen-param" && line != "unlisten-param" &&
                line != "request-undo-history")
                out.push_back(line);
        sent.clear();
        return out;
    }
    static void registerTypeEvents(CObjectTypeRecord& record) {
        CParamInterfaceClientConnectorUni::registerTypeEvents(record);
    }

private:
    static std::string describe(const Message& m) {
        Reply r(m);
        const std::string name = r.name();
        if (name == "set-current-program" || name == "activate-factory-preset") {
            r.i32();
            return name + " " + std::to_string(r.i32());
        }
        if (name == "rename-preset") {
            r.i32();
            const int32_t index = r.i32();
            return name + " " + std::to_string(index) + " " + r.str();
        }
        if (name == "activate-preset") {
            r.i32();
            const int32_t group = r.i32();
            return name + " g" + std::to_string(group) + " " + r.str();
        }
        if (name == "set-default-preset") {
            r.i32();
            return name + " " + r.str();
        }
        if (name == "request-preset") {
            r.i32();
            const int32_t request = r.i32(), factory = r.i32(), index = r.i32(), group = r.i32();
            return name + " r" + std::to_string(request) + " f" + std::to_string(factory) + " i" +
                   std::to_string(index) + " g" + std::to_string(group);
        }
        if (name == "request-bank") {
            r.i32();
            const int32_t request = r.i32();
            return name + " r" + std::to_string(request) + " f" + std::to_string(r.i32());
        }
        return name;
    }
};

// Counts the window's error events as its message windows would show them.
class ErrorSink : public CObject {
public:
    std::vector<std::string> shown;
    static void registerTypeEvents(CObjectTypeRecord& record) {
        CObject::registerTypeEvents(record);
#define KEL_SINK(name)                                                                                       \
    record.setEventHandler(name, [](CObject* o) {                                                            \
        static_cast<ErrorSink*>(o)->shown.push_back(name);                                                   \
        return static_cast<CError*>(nullptr);                                                                \
    })
        KEL_SINK("error-bank-load");
        KEL_SINK("error-bank-save");
        KEL_SINK("error-preset-load");
        KEL_SINK("error-preset-save");
        KEL_SINK("error-preset-type");
        KEL_SINK("error-bank-full");
#undef KEL_SINK
    }
};

inline void registerPresetTestTypes() {
    registerBindingTypes();
    static const CObjectCreatorEntry kTypes[] = {
        {"test:preset-tap", createObjectOf<PresetTapConnector>, PresetTapConnector::registerTypeEvents},
        {"test:error-sink", createObjectOf<ErrorSink>, ErrorSink::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    if (!CObjectTypeRegistry::findCreator(CString("test:preset-tap")))
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(kTypes));
}

// The synthetic font of the text tests as "shared::font.synthetic" of the channel world's shared
// definitions, for the list views and readouts of these editors.
inline const std::string kPresetFontDefinitions =
    "<core:object name=\"font\"><font name=\"synthetic\"><core:object name=\"regular\" "
    "is-font-style=\"true\" "
    "file=\"synthetic-regular.fnt\"/></font></core:object>";

inline void registerPresetFontTypes() {
    if (!CObjectTypeRegistry::findCreator(CString("font")))
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(resourceCreatorTable()));
    texttest::registerSyntheticResources();
}

// A bank of presets named as given, each holding one gain item.
inline CAudioPresetBank namedBank(const char* name, const std::vector<std::string>& presets) {
    CAudioPresetBank bank;
    bank.setName(CString(name));
    double gain = 1.0;
    for (const std::string& preset : presets) bank.addPreset() = gainPreset(preset.c_str(), gain++);
    return bank;
}

// The payload of a shared-bank item: the bank count, then the banks.
inline std::vector<uint8_t> bankListBytes(const std::vector<CAudioPresetBank>& banks) {
    CPtrArray<CAudioPresetBank> list;
    for (const CAudioPresetBank& bank : banks) list.add(bank);
    CWriteSeqBuffer out;
    EXPECT_EQ(takeMessage(CAudioPresetBank::savePresetList(list, out)), "");
    return contents(out);
}

// Writes a shared-bank item; "" or the store's error.
inline std::string storeBytes(CAppData* store, const char* key, const std::vector<uint8_t>& bytes) {
    return takeMessage(store->setData(CString(key), bufferOf(bytes), nullptr, CAppData::kTagList));
}
inline std::string storeBanks(CAppData* store, const char* key, const std::vector<CAudioPresetBank>& banks) {
    return storeBytes(store, key, bankListBytes(banks));
}

// A routing item as a registry stores it: definition name, then a data set of one group.
inline CByteBuffer routingItem(const char* definition, const std::vector<double>& values) {
    Bytes b;
    b.str(definition).i32(1).i32(1).i32(0).i32(1).i32(int32_t(values.size()));
    for (double v : values) b.f64(v);
    return bufferOf(b.get());
}

// Delivers what was posted to the main loop (store notifications arrive this way).
inline void pumpMainLoop() {
    CMainRunLoop::main().runUntilIdle();
}

} // namespace presettest
