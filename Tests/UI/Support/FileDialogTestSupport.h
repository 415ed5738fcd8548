// An editor tree for the file-dialog tests: a view that asks for dialogs ("ui.root") and a
// listener that records every result event of it with its arguments, on a loop bound to the
// test's thread, with application-data stores of the test's own in a temporary folder.
// Test code only.
#pragma once

#include "Core/App/CAppDataGlobal.h"
#include "Core/App/CAppDataLocal.h"
#include "Platform/PlatformSurface.h"
#include "Support/EventRecorder.h"
#include "Support/TempFolder.h"
#include "UI/Dialogs/CFileDialog.h"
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

// Names and paths are compared as the UTF-8 the system receives.
inline std::string text(const CString& s) {
    return kel::test::text(s, kel::test::CHighChars::Utf8);
}

// Every result event heard, kept past the editor that sent it.
inline std::vector<kel::test::CHeardEvent>& heard() {
    static std::vector<kel::test::CHeardEvent> list;
    return list;
}

// Listens to the events named in "events" of the objects named in "targets" and keeps what it
// hears in heard().
class CResultListener : public kel::test::CEventRecorder {
public:
    CResultListener() {
        onHeard = [](const kel::test::CHeardEvent& e) -> CError* {
            dialogtest::heard().push_back(e);
            return nullptr;
        };
    }
};

inline void registerTypes() {
    wintest::registerTypes();
    if (!kel::CObjectTypeRegistry::findCreator(CString("test:result-listener"))) {
        static const kel::CObjectCreatorEntry table[] = {
            {"test:result-listener", kel::createObjectOf<CResultListener>,
             kel::test::CEventRecorder::registerTypeEvents},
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
            "<test:result-listener name=\"listener\" targets=\"ui.root\" events=\"file-chosen\"/>"));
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
