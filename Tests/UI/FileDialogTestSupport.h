// An editor tree for the file-dialog tests: a view that asks for dialogs ("ui.root") and a
// listener that records every result event of it with its arguments, on a loop bound to the
// test's thread, with application-data stores of the test's own in a temporary folder.
// Test code only.
#pragma once

#include "Core/App/CAppDataGlobal.h"
#include "Core/App/CAppDataLocal.h"
#include "Core/Base/CByteBuffer.h"
#include "Platform/PlatformSurface.h"
#include "Support/TempFolder.h"
#include "UI/CFileDialog.h"
#include "WindowTestSupport.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace dialogtest {

using kel::CAttrMap;
using kel::CError;
using kel::CObject;
using kel::CString;

// One result event as the listener heard it: the sender and every argument as text.
struct CHeard {
    std::string sender;
    std::map<std::string, std::string> args;
};
inline std::vector<CHeard>& heard() {
    static std::vector<CHeard> list;
    return list;
}

inline std::string text(const CString& s) {
    const kel::CByteBuffer bytes = kel::CByteBuffer::initUtf8(s);
    // The encoding ends with a zero byte, which the size counts; zero characters are dropped.
    return bytes.size() > 0 ? std::string(reinterpret_cast<const char*>(bytes.data())) : std::string();
}

// Listens to the event "event" of the object "target" and records it.
class CResultListener : public CObject {
public:
    static void registerTypeEvents(kel::CObjectTypeRecord& record) {
        CObject::registerTypeEvents(record);
        record.setEventParamHandler("on-result", [](CObject*, CAttrMap& parameters) -> CError* {
            CHeard h;
            for (auto& node : parameters) {
                const CString* t = node.value.readText();
                h.args[text(node.key)] = t ? text(*t) : std::string();
            }
            h.sender = h.args["sender"];
            heard().push_back(h);
            return nullptr;
        });
    }
    CError* init() override {
        if (CError* error = CObject::init()) return error;
        listenObject(getAttrString("target"), getAttrString("event"), CString("on-result"));
        return nullptr;
    }
};

inline void registerTypes() {
    wintest::registerTypes();
    if (!kel::CObjectTypeRegistry::findCreator(CString("test:result-listener"))) {
        static const kel::CObjectCreatorEntry table[] = {
            {"test:result-listener", kel::createObjectOf<CResultListener>,
             CResultListener::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        CError::destroy(kel::CObjectTypeRegistry::registerCreatorTable(table));
    }
}

class DialogFixture : public wintest::WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        registerTypes();
        heard().clear();
        ASSERT_FALSE(folder.path().empty());
        env.set("XDG_CONFIG_HOME", folder.path() + "/config");
        env.set("HOME", folder.path());
        global = std::make_unique<kel::CAppDataGlobal>(CString("Brennic"), CString("Audio Plug-Ins"));
        local = std::make_unique<kel::CAppDataLocal>(CString("Brennic"), CString("Audio Plug-Ins"),
                                                     CString("Halmira"));
        kel::CFileDialog::setAppDataStores(global.get(), local.get());
        kel::CFileDialog::setBackend(&answers);
        editor.buildOk(viewtest::editorXml(
            "", "width=\"400\" height=\"300\"",
            "<test:result-listener name=\"listener\" target=\"ui.root\" event=\"file-chosen\"/>"));
    }
    void TearDown() override {
        WindowFixture::TearDown();
        // Dialogs still pending from a failed test must not reach the next one.
        loop.runUntilIdle();
        kel::CFileDialog::setBackend(nullptr);
        kel::CFileDialog::setAppDataStores(nullptr, nullptr);
    }

    // A request for the event the listener hears.
    static kel::CFileDialogRequest request(int32_t mode) {
        kel::CFileDialogRequest r;
        r.mode = mode;
        r.eventName = CString("file-chosen");
        return r;
    }
    // Opens a dialog from the root view; the message of the error, empty on success.
    std::string open(const kel::CFileDialogRequest& r) {
        return kel::test::takeMessage(kel::CFileDialog::open(editor.view("ui.root"), r));
    }

    kel::test::CTempFolder folder{"dialog"};
    kel::test::CEnvironment env;
    std::unique_ptr<kel::CAppDataGlobal> global;
    std::unique_ptr<kel::CAppDataLocal> local;
    kel::CFileDialogAnswerQueue answers;
};

// Counts the paints of the editor's stand-in window while a dialog is open.
class CPaintCounter final : public kel::platform::CSurfaceClient {
public:
    void surfaceEvent(const char* name, const kel::platform::CEventParams&) override {
        paints += std::string(name) == "paint";
    }
    int paints = 0;
};

} // namespace dialogtest
