// A state switch of 20 conditions in 5 groups re-evaluated after one change of its UI parameter
// (a simple-attribute parameter, so no audio side is involved), none of the states holding and
// the default state setting one attribute; and one step of a 4-point drag with hard limits.
#include "Core/Base/CError.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Support/ObjectTreeSupport.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Editor/UITypes.h"
#include "UI/Views/CDragInfo.h"
#include "UI/Views/CStateSwitch.h"

#include <benchmark/benchmark.h>

namespace stateswitchbench {

using namespace kel;

namespace {

using test::addChild;
using test::setAttrText;

void registerTypes() {
    if (!CObjectTypeRegistry::findCreator(CString("ui:ui-param"))) CError::destroy(registerUITypes());
    static const CObjectCreatorEntry table[] = {
        {"core:object", createObjectOf<CObject>, CObject::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    if (!CObjectTypeRegistry::findCreator(CString("core:object")))
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(table));
}

void BM_StateSwitchReevaluate(benchmark::State& state) {
    registerTypes();
    CObject* root = new CObject();
    root->initAsRoot(nullptr);
    addChild(root, "core:object", "target");
    CObject* sw = addChild(root, "ui:state-switch", "switch");
    setAttrText(sw, "is-simple-value", "true");
    CError::destroy(sw->init());
    CObject* param = addChild(sw, "ui:ui-param", "ui-param-default");
    setAttrText(param, "is-simple-attr", "true");
    setAttrText(param, "simple-min-value", "0");
    setAttrText(param, "simple-max-value", "1000");
    CError::destroy(param->init());
    CError::destroy(param->createChilds());
    CError::destroy(param->initChilds());
    // Five states of one group each, four conditions per group, the first of which fails at
    // values >= 100, so each group reads one condition; and a sixth state whose group of five
    // conditions holds up to its last, which fails.
    const char* const ifs[] = {
        "200 201 && 1 && 2 && 3", "300 && 1 && 2 && 3",          "400 && 1 && 2 && 3",
        "500 && 1 && 2 && 3",     "!900 && !901 && !902 && 903",
    };
    for (int i = 0; i < 5; ++i) {
        const char* const names[] = {"s0", "s1", "s2", "s3", "s4"};
        CObject* data = addChild(sw, "ui:state-data", names[i]);
        setAttrText(data, "if", ifs[i]);
        setAttrText(data, "state-target", "^target");
        setAttrText(data, "state-attrs", "v");
        setAttrText(data, "v", "on");
    }
    CObject* def = addChild(sw, "ui:state-data", "default");
    setAttrText(def, "state-target", "^target");
    setAttrText(def, "state-attrs", "v");
    setAttrText(def, "v", "off");
    if (CError* error = sw->initChilds()) {
        state.SkipWithError(CError::getText(error).narrowData());
        CError::destroy(error);
        root->destroy();
        return;
    }
    sw->markFullyInitialized();
    auto* p = dynamic_cast<CUIParam*>(param);
    auto* switcher = dynamic_cast<CStateSwitch*>(sw);
    double v = 100.0;
    for (auto _ : state) {
        CUIValue value;
        value.v[0] = v;
        v = v == 100.0 ? 101.0 : 100.0;
        p->setValue(0, -1, value);
        // What the UI parameter's change notification runs: evaluate all, apply the default.
        CError::destroy(switcher->onUIParamChange(p, 0, 0));
    }
    if (!root->findChild(CString("target"))->getAttrString("v").equals("off"))
        state.SkipWithError("not applied");
    if (p->getValue(0).v[0] != 100.0 && p->getValue(0).v[0] != 101.0) state.SkipWithError("value not read");
    root->destroy();
}
BENCHMARK(BM_StateSwitchReevaluate)->Unit(benchmark::kMicrosecond);

void BM_DragUpdateFourPoints(benchmark::State& state) {
    CDragInfo drag;
    drag.beginDrag(nullptr, nullptr, false, false, false);
    for (int i = 0; i < 3; ++i) drag.addPoint().scaleX = 0.5 * (i + 1);
    drag.setAxisLimits(-1e9, 1e9);
    for (auto _ : state) {
        drag.updateDrag(true, false);
        benchmark::DoNotOptimize(drag.point(3).posX);
    }
    drag.endDrag();
}
BENCHMARK(BM_DragUpdateFourPoints)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace stateswitchbench
