// Editors with windows and timers for the window tests, on a run loop with a virtual clock: the
// loop's timers, the update-timer groups, the interval timers and the shared clock all run on
// virtual time. A render driver stands in for the window's paint: on each tick of a window's
// render timer it refreshes the shared clock and sends "render" to the window's listeners.
// Test code only.
#pragma once

#include "Core/Threads/CTimerQueued.h"
#include "Platform/CHeadlessDisplay.h"
#include "Platform/CMainRunLoop.h"
#include "Platform/CRunLoopClock.h"
#include "UI/Views/CIntervalTimer.h"
#include "UI/Views/CUpdateTimer.h"
#include "UI/Views/CUpdateTimerGroup.h"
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

// Listens to "tick" of the objects named in "targets" ('|' between names) and records them in
// the tick log.
class CTickRecorder : public kel::test::CEventRecorder {
public:
    CTickRecorder() : CEventRecorder("tick") {
        onHeard = [](const kel::test::CHeardEvent& e) -> CError* {
            tickLog().ticks.push_back(e.sender);
            tickLog().times.push_back(kel::CMainRunLoop::forCurrentThread().now());
            return tickLog().onTick ? tickLog().onTick(e.sender) : nullptr;
        };
    }
};

// The headless display the windows of the tests show on; it outlives every editor.
inline kel::platform::CHeadlessDisplay& headlessDisplay() {
    static kel::platform::CHeadlessDisplay display;
    return display;
}

// Stands in for the paint and the window creation until the window layer has them: on each tick
// of the render timer of the window named by "window" it gives the window a headless content
// surface when it has none yet, refreshes the shared clock and sends "render" from the window.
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
            if (auto* renderer = dynamic_cast<kel::CWindowRenderer*>(window);
                renderer && !renderer->hasNativeWindow()) {
                if (CError* error = renderer->createContentSurface(headlessDisplay(), nullptr,
                                                                   kel::platform::CWindowKind::kMain))
                    return error;
            }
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

// Runs again whenever an application finish (of the parameter-binding tests in this suite) has
// dropped the registered types.
inline void registerTypes() {
    viewtest::registerTypes();
    if (kel::CObjectTypeRegistry::findCreator(CString("test:render-driver"))) return;
    static const kel::CObjectCreatorEntry table[] = {
        {"core:object", kel::createObjectOf<CObject>, CObject::registerTypeEvents},
        {"core:timer", kel::createObjectOf<kel::CTimerQueued>, kel::CTimerQueued::registerTypeEvents},
        {"test:render-driver", kel::createObjectOf<CRenderDriver>, CRenderDriver::registerTypeEvents},
        {"test:tick-recorder", kel::createObjectOf<CTickRecorder>,
         kel::test::CEventRecorder::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    // A type the application registered already keeps its creator; the others are added.
    for (const kel::CObjectCreatorEntry* row = table; row->create; ++row) {
        if (kel::CObjectTypeRegistry::findCreator(CString(row->typeName))) continue;
        const kel::CObjectCreatorEntry one[] = {*row, {"", nullptr, nullptr}};
        CError::destroy(kel::CObjectTypeRegistry::registerCreatorTable(one));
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
