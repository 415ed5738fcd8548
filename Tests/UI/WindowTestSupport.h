// Editors with windows and timers for the window tests, on a run loop with a virtual clock: the
// loop's timers, the update-timer groups, the interval timers and the shared clock all run on
// virtual time. A render driver stands in for the window's paint: on each tick of a window's
// render timer it refreshes the shared clock and sends "render" to the window's listeners.
// Test code only.
#pragma once

#include "Core/Threads/CTimerQueued.h"
#include "Platform/CMainRunLoop.h"
#include "Platform/CRunLoopClock.h"
#include "UI/CIntervalTimer.h"
#include "UI/CUpdateTimer.h"
#include "UI/CUpdateTimerGroup.h"
#include "ViewTestSupport.h"

#include <functional>
#include <string>
#include <vector>

namespace wintest {

using kel::CAttrMap;
using kel::CError;
using kel::CObject;
using kel::CString;

// What a tick recorder heard, and what it does on a tick (by the ticking timer's full name).
struct CTickLog {
    std::vector<std::string> ticks;
    std::vector<double> times;
    std::function<CError*(const std::string&)> onTick;
};
inline CTickLog& tickLog() {
    static CTickLog log;
    return log;
}

// Listens to "tick" of the objects named in "targets" ('|' between names) and records them.
class CTickRecorder : public CObject {
public:
    static void registerTypeEvents(kel::CObjectTypeRecord& record) {
        CObject::registerTypeEvents(record);
        record.setEventParamHandler("on-tick", [](CObject*, CAttrMap& parameters) -> CError* {
            const CString* sender = parameters.findOrInsertCStr("sender")->value.readText();
            const std::string name = kel::test::text(sender ? *sender : CString());
            tickLog().ticks.push_back(name);
            tickLog().times.push_back(kel::CMainRunLoop::forCurrentThread().now());
            return tickLog().onTick ? tickLog().onTick(name) : nullptr;
        });
    }
    CError* init() override {
        if (CError* error = CObject::init()) return error;
        kel::CStringArray targets;
        getAttrString("targets").split(U'|', targets, true, true);
        for (int32_t i = 0; i < targets.count(); ++i) listen(kel::test::text(targets[i]));
        return nullptr;
    }
    void listen(const std::string& target) {
        listenObject(CString(target.c_str()), CString("tick"), CString("on-tick"));
    }
};

// Stands in for the paint until the window layer has one: on each tick of the render timer of
// the window named by "window" it refreshes the shared clock and sends "render" from the window.
class CRenderDriver : public CObject {
public:
    static void registerTypeEvents(kel::CObjectTypeRecord& record) {
        CObject::registerTypeEvents(record);
        record.setEventHandler("on-render-timer", [](CObject* object) -> CError* {
            auto* self = static_cast<CRenderDriver*>(object);
            CObject* window = self->findObject(self->getAttrString("window"));
            auto* shared =
                dynamic_cast<kel::CWindowSharedData*>(self->findObject(CString("ui.window-shared-data")));
            if (!window || !shared) return nullptr;
            shared->updateTime();
            ++self->renders;
            return window->sendEventNoArgs(CString("render"), false);
        });
    }
    CError* init() override {
        if (CError* error = CObject::init()) return error;
        const CString timer = CString::concat(getAttrString("window"), ".render-timer");
        listenObject(timer, CString("tick"), CString("on-render-timer"));
        return nullptr;
    }
    int renders = 0;
};

inline void registerTypes() {
    viewtest::registerTypes();
    // Again after an application finish (of another test in the suite) dropped the types.
    if (!kel::CObjectTypeRegistry::findCreator(CString("test:render-driver"))) {
        static const kel::CObjectCreatorEntry table[] = {
            {"core:timer", kel::createObjectOf<kel::CTimerQueued>, kel::CTimerQueued::registerTypeEvents},
            {"core:object", kel::createObjectOf<CObject>, CObject::registerTypeEvents},
            {"test:tick-recorder", kel::createObjectOf<CTickRecorder>, CTickRecorder::registerTypeEvents},
            {"test:render-driver", kel::createObjectOf<CRenderDriver>, CRenderDriver::registerTypeEvents},
            {"", nullptr, nullptr},
        };
        CError::destroy(kel::CObjectTypeRegistry::registerCreatorTable(table));
    }
}

// A loop bound to the test's thread on a virtual clock, and one editor tree.
class WindowFixture : public ::testing::Test {
protected:
    static constexpr double kStart = 100.0;

    void SetUp() override {
        registerTypes();
        tickLog() = CTickLog();
        loop.bindToCurrentThread();
        loop.setClock(&clock);
    }
    void TearDown() override {
        tickLog().onTick = nullptr;
        if (editor.root) {
            editor.root->destroy();
            editor.root = nullptr;
        }
        loop.clear();
        loop.setClock(nullptr);
    }
    // Runs the loop for seconds of virtual time and delivers what was posted on the way.
    void run(double seconds) {
        loop.runFor(seconds);
        loop.runUntilIdle();
    }
    kel::CWindowSharedData* shared() { return editor.shared(); }
    template <class T>
    T* find(const char* path) {
        return editor.find<T>(path);
    }

    kel::CVirtualClock clock{kStart};
    kel::CMainRunLoop loop;
    viewtest::CEditor editor;
};

} // namespace wintest
