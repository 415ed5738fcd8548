// Editors for the tests of view states, morphs, commands and control events: a window with a
// render timer of 40 per second driven on virtual time, a sink that writes down the events
// commands run on it, a view that writes down some attribute changes and can fail one, and a
// window that counts "focus-lost". Test code only.
#pragma once

#include "UI/Views/CViewBaseState.h"
#include "UI/Views/CViewCommand.h"
#include "UI/Views/CViewState.h"
#include "WindowTestSupport.h"

#include <cmath>
#include <string>
#include <vector>

namespace statetest {

using kel::CAttrMap;
using kel::CAttrValue;
using kel::CError;
using kel::CObject;
using kel::CString;
using kel::CView;

// What the test objects saw, in order.
inline std::vector<std::string>& trace() {
    static std::vector<std::string> lines;
    return lines;
}

using kel::test::str;

// A value as "text:type" (b, d, i, t), so that a test sees a copy keep its type.
inline std::string describe(CAttrValue& value) {
    static const char* const kTypes = "bdit?-";
    const CString* text = value.readText();
    return (text ? str(*text) : std::string("<none>")) + ":" + kTypes[value.type()];
}

// "ping" and "pong" write "<event> <own name> k=v:type ..." (parameters in name order, the
// bridge's own entries left out); "explode" destroys the object its attribute "victim" names
// (relative to the sink), then writes "explode"; "fail" fails.
class CSink : public CObject {
public:
    static void registerTypeEvents(kel::CObjectTypeRecord& record) {
        CObject::registerTypeEvents(record);
        record.setEventParamHandler(
            "ping", [](CObject* o, CAttrMap& p) { return static_cast<CSink*>(o)->note("ping", p); });
        record.setEventParamHandler(
            "pong", [](CObject* o, CAttrMap& p) { return static_cast<CSink*>(o)->note("pong", p); });
        record.setEventHandler("explode", [](CObject* o) -> CError* {
            CObject* victim = o->findObject(o->getAttrString("victim"));
            if (victim) victim->destroy();
            trace().push_back("explode");
            return nullptr;
        });
        record.setEventHandler("fail", [](CObject* o) -> CError* {
            trace().push_back("fail");
            return kel::chainError(nullptr, KEL_LOC("Test/Sink", 1), o->getFullName(),
                                   CString("sink failed"));
        });
    }
    CError* note(const char* event, CAttrMap& parameters) {
        std::string line = std::string(event) + " " + str(getFullName());
        for (CAttrMap::CNode* n = parameters.first(); n; n = n->next()) {
            const std::string key = str(n->key);
            if (key == "sender" || key == "listener" || key == "listener-id" || key == "listener-proc")
                continue;
            line += " " + key + "=" + describe(n->value);
        }
        trace().push_back(line);
        return nullptr;
    }
};

// A view that writes "<name>=<text>" for its attributes "t1" to "t5" and fails its attribute
// "a-fail" with the text "bad".
class CTraceView : public CView {
public:
    static void registerTypeEvents(kel::CObjectTypeRecord& record) {
        CView::registerTypeEvents(record);
        record.setAttrHandler("t1", [](CObject*, CAttrValue& v) { return traced("t1", v); });
        record.setAttrHandler("t2", [](CObject*, CAttrValue& v) { return traced("t2", v); });
        record.setAttrHandler("t3", [](CObject*, CAttrValue& v) { return traced("t3", v); });
        record.setAttrHandler("t4", [](CObject*, CAttrValue& v) { return traced("t4", v); });
        record.setAttrHandler("t5", [](CObject*, CAttrValue& v) { return traced("t5", v); });
        record.setAttrHandler("a-fail", [](CObject* o, CAttrValue& v) -> CError* {
            const CString* text = v.readText();
            if (text && text->equals("bad"))
                return kel::chainError(nullptr, KEL_LOC("Test/TraceView", 1), o->getFullName(),
                                       CString("bad value"));
            return nullptr;
        });
    }
    static CError* traced(const char* name, CAttrValue& value) {
        const CString* text = value.readText();
        trace().push_back(std::string(name) + "=" + (text ? str(*text) : std::string()));
        return nullptr;
    }
};

// Sets the states of "names" on its parent view from its own init, which runs before the view's
// initChilds; writes down the parent's state name on screen right after.
class CEarlySetter : public CObject {
public:
    CError* init() override {
        if (CError* error = CObject::init()) return error;
        auto* view = dynamic_cast<CView*>(parent());
        if (!view) return nullptr;
        if (CError* error = view->setState(getAttrString("names"), false)) return error;
        trace().push_back(
            "early '" + (view->stateInfo() ? str(view->stateInfo()->fromLook.stateName) : std::string("-")) +
            "'");
        return nullptr;
    }
};

// A probe window that counts "focus-lost".
class CFocusWindow : public viewtest::CProbeWindow {
public:
    static void registerTypeEvents(kel::CObjectTypeRecord& record) {
        kel::CWindowRenderer::registerTypeEvents(record);
        record.setEventHandler("focus-lost", [](CObject* o) -> CError* {
            ++static_cast<CFocusWindow*>(o)->focusLost;
            return nullptr;
        });
    }
    int focusLost = 0;
};

inline void registerTypes() {
    wintest::registerTypes();
    if (kel::CObjectTypeRegistry::findCreator(CString("test:sink"))) return;
    static const kel::CObjectCreatorEntry table[] = {
        {"test:early-setter", kel::createObjectOf<CEarlySetter>, CObject::registerTypeEvents},
        {"test:focus-window", kel::createObjectOf<CFocusWindow>, CFocusWindow::registerTypeEvents},
        {"test:sink", kel::createObjectOf<CSink>, CSink::registerTypeEvents},
        {"test:trace-view", kel::createObjectOf<CTraceView>, CTraceView::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    CError::destroy(kel::CObjectTypeRegistry::registerCreatorTable(table));
}

// The editor: shared data, palette, a window whose render timer runs at 40 per second with the
// render driver, a sink "ui.sink" and the root view "ui.root" around the views given.
inline std::string windowXml(const std::string& views, const std::string& sinkAttrs = "") {
    return "<editor><ui:ui-event-bridge name=\"ui\">"
           "<ui:window-shared-data name=\"window-shared-data\"/>"
           "<ui:dynamic-palette name=\"palette\"/>"
           "<test:focus-window name=\"main-window\">"
           "<ui:update-timer name=\"render-timer\" fps=\"40\" order-asc=\"1000\"/></test:focus-window>"
           "<test:render-driver name=\"driver\" window=\"ui.main-window\"/>"
           "<test:sink name=\"sink\" " +
           sinkAttrs +
           "/>"
           "<ui:view name=\"root\" is-root-view=\"true\" window=\"ui.main-window\" width=\"400\" "
           "height=\"300\">" +
           views + "</ui:view></ui:ui-event-bridge></editor>";
}

// Raised-cosine weight at a fraction t of a morph.
inline double eased(double t) {
    return (1.0 - std::cos(M_PI * t)) / 2.0;
}

class StateFixture : public wintest::WindowFixture {
protected:
    void SetUp() override {
        registerTypes();
        wintest::WindowFixture::SetUp();
        trace().clear();
    }
    void TearDown() override {
        wintest::WindowFixture::TearDown();
        trace().clear();
    }
    // Builds the views in the window editor and runs the first render tick, so that the clock
    // reads a tick time (start + 25 ms) when the test begins.
    void build(const std::string& views, const std::string& sinkAttrs = "") {
        editor.buildOk(windowXml(views, sinkAttrs));
        run(0.030);
        trace().clear();
    }
    CView* view(const char* path) { return editor.view(path); }
    kel::CViewStateInfo* info(const char* path) { return view(path)->stateInfo(); }
    // One render tick.
    void tick() { run(0.025); }
    double now() { return shared()->getTimeStamp(); }
    int renderListeners() {
        return editor.root->eventRegistry()->listenerCount(CString("ui.main-window"), CString("render"));
    }
    std::string attr(const char* path, const char* name) { return str(view(path)->getAttrString(name)); }
    std::string run(CObject* object, const char* event, CAttrMap* parameters = nullptr) {
        CAttrMap empty;
        return kel::test::takeMessage(object->runEvent(CString(event), parameters ? *parameters : empty));
    }
    using wintest::WindowFixture::run;
    std::string set(CObject* object, const char* name, const char* text) {
        return editor.set(object, name, text);
    }
    static std::string message(CError* error) { return kel::test::takeMessage(error); }
};

} // namespace statetest
