// The typed object reference looks its target up at every use, also on drawing paths: the cost of
// one resolve by fixed path and by the owner's attribute, with the target found and accepted,
// found but of another class, and missing. Each walks three names among 20 siblings per level.
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"
#include "Core/Objects/CTarget.h"

#include <benchmark/benchmark.h>

#include <string>

namespace targetbench {

using namespace kel;

namespace {

class CBenchKnob : public CObject {};
class CBenchButton : public CObject {};

const CObjectCreatorEntry kTargetBenchTypes[] = {
    {"bench-tgt:object", createObjectOf<CObject>, CObject::registerTypeEvents},
    {"bench-tgt:knob", createObjectOf<CBenchKnob>, CObject::registerTypeEvents},
    {"bench-tgt:button", createObjectOf<CBenchButton>, CObject::registerTypeEvents},
    {"", nullptr, nullptr},
};

CObject* addBuilt(CObject* parent, const char* tag, const std::string& name) {
    CObject* child = nullptr;
    CError* error = parent->addChild(child, CString(tag), CString(name.c_str()), false);
    if (!error) error = child->init();
    if (!error) error = child->createChilds();
    if (!error) error = child->initChilds();
    CError::destroy(error);
    return child;
}

// root -> ui -> 20 panels -> 20 controls each (knobs, and one button per panel); the owner is a
// control of the first panel.
struct TargetTree {
    TargetTree() {
        static const bool registered = [] {
            CError::destroy(CObjectTypeRegistry::registerCreatorTable(kTargetBenchTypes));
            return true;
        }();
        (void)registered;
        if (!CObject::sharedRoot()) {
            CObject* shared = new CObject();
            shared->initAsRoot(nullptr);
            CObject::setSharedRoot(shared);
        }
        root = new CObject();
        root->initAsRoot(nullptr);
        CObject* ui = addBuilt(root, "bench-tgt:object", "ui");
        for (int p = 0; p < 20; ++p) {
            CObject* panel = addBuilt(ui, "bench-tgt:object", "panel-" + std::to_string(p));
            for (int k = 0; k < 19; ++k) addBuilt(panel, "bench-tgt:knob", "knob-" + std::to_string(k));
            addBuilt(panel, "bench-tgt:button", "button");
        }
        owner = root->findObject(CString("ui.panel-0.knob-0"));
        CError::destroy(owner->setAttr(CString("target-control"), CString("ui.panel-13.knob-11"), true));
    }
    ~TargetTree() { root->destroy(); }
    CObject* root;
    CObject* owner;
};

void runResolve(benchmark::State& state, const char* path, const char* pathAttr) {
    TargetTree tree;
    CTarget<CBenchKnob*> ref;
    ref.init(tree.owner, CString(path), CString(), nullptr, CString(pathAttr));
    for (auto _ : state) benchmark::DoNotOptimize(ref.resolve());
}

void BM_TargetResolveFixedPath(benchmark::State& state) {
    runResolve(state, "ui.panel-13.knob-11", "");
}
BENCHMARK(BM_TargetResolveFixedPath);

void BM_TargetResolveByAttribute(benchmark::State& state) {
    runResolve(state, "", "target-control");
}
BENCHMARK(BM_TargetResolveByAttribute);

void BM_TargetResolveWrongClass(benchmark::State& state) {
    runResolve(state, "ui.panel-13.button", "");
}
BENCHMARK(BM_TargetResolveWrongClass);

void BM_TargetResolveMissing(benchmark::State& state) {
    runResolve(state, "ui.panel-13.knob-99", "");
}
BENCHMARK(BM_TargetResolveMissing);

} // namespace

} // namespace targetbench
