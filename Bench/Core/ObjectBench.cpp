// Costs of the object tree's hot paths: building and destroying a tree, typed attribute reads and
// path lookups.
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"

#include <benchmark/benchmark.h>

#include <string>

namespace objectbench {

using namespace kel;

namespace {

// Builds object trees through the normal creation steps and times three uses of them. Every
// benchmark first calls the shared setup, which registers this table and installs the shared root,
// because children are created by the tag listed here. A helper then takes each child through all
// its creation stages, so the trees match finished ones and not merely linked nodes. Tree building
// is itself the timed work in one benchmark; the other two build once, before their loop, and
// destroy the tree after it. The entry with the empty tag closes the table.
const CObjectCreatorEntry kBenchTypes[] = {
    {"bench:object", createObjectOf<CObject>, CObject::registerTypeEvents},
    {"", nullptr, nullptr},
};

// A shared root so that built objects stay writable, and the bench type registered.
struct BenchSetup {
    BenchSetup() {
        CError::destroy(CObjectTypeRegistry::registerCreatorTable(kBenchTypes));
        shared = new CObject();
        shared->initAsRoot(nullptr);
        CObject::setSharedRoot(shared);
    }
    CObject* shared;
};

// The function-local static makes repeated calls harmless, so each benchmark can call this without
// depending on which one runs first.
void setup() {
    static BenchSetup once;
    (void)once;
}

CObject* addBuilt(CObject* parent, const CString& tag, const CString& name) {
    CObject* child = nullptr;
    CError* error = parent->addChild(child, tag, name, false);
    // The stages run in a fixed order, and each one starts only if all earlier ones returned no
    // error. The first error therefore stops the chain and is the one released at the end.
    if (!error) error = child->init();
    if (!error) error = child->createChilds();
    if (!error) error = child->initChilds();
    CError::destroy(error);
    return child;
}

// 100 groups of 99 items under one root: 10,000 objects with the root.
void BM_CreateDestroyTree10k(benchmark::State& state) {
    setup();
    const CString tag("bench:object");
    const CString group("group");
    const CString item("item");
    for (auto _ : state) {
        CObject* root = new CObject();
        root->initAsRoot(nullptr);
        for (int g = 0; g < 100; ++g) {
            CObject* parent = addBuilt(root, tag, group);
            for (int i = 0; i < 99; ++i) addBuilt(parent, tag, item);
        }
        // Destroying is timed together with building, as there is no pause around it.
        root->destroy();
    }
    // Counts the children: 100 groups plus 100 times 99 items.
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_CreateDestroyTree10k)->Unit(benchmark::kMillisecond);

// 1,000,000 reads of cached attributes of all four forms, among 20 attributes.
void BM_TypedReads1M(benchmark::State& state) {
    setup();
    CObject* root = new CObject();
    root->initAsRoot(nullptr);
    CObject* o = addBuilt(root, CString("bench:object"), CString("knob"));
    static const char* const names[] = {"attr-00", "attr-01", "attr-02", "attr-03", "attr-04",
                                        "attr-05", "attr-06", "attr-07", "attr-08", "attr-09",
                                        "attr-10", "attr-11", "attr-12", "attr-13", "attr-14",
                                        "attr-15", "attr-16", "attr-17", "attr-18", "frames-per-second"};
    // Attribute k holds the number k as text, so "attr-07" holds 7 and "frames-per-second" holds
    // 19.
    for (int k = 0; k < 20; ++k) CError::destroy(o->setAttr(CString(names[k]), CString::fromInt(k), true));
    for (auto _ : state) {
        int64_t sum = 0;
        // Each round reads one attribute in four forms, so 250,000 rounds make the million reads,
        // 12,500 rounds for each of the 20 names.
        for (int r = 0; r < 250000; ++r) {
            const char* name = names[r % 20];
            sum += o->getAttrInt(name);
            sum += int64_t(o->getAttrDouble(name));
            sum += o->getAttrBool(name);
            sum += o->getAttrString(name).length();
        }
        // The sum depends on every read, so using it here keeps the compiler from removing any of
        // them.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
    root->destroy();
}
BENCHMARK(BM_TypedReads1M)->Unit(benchmark::kMillisecond);

// Lookups of depth 5 in a tree with siblings at every level: absolute, relative and by index.
void BM_PathLookupDepth5(benchmark::State& state) {
    setup();
    CObject* root = new CObject();
    root->initAsRoot(nullptr);
    const CString tag("bench:object");
    const char* const levels[] = {"ui", "window", "panel", "group", "knob"};
    CObject* parent = root;
    CObject* leaf = nullptr;
    for (const char* level : levels) {
        // Each level gets 12 children: eight with other names, then the one on the path, then
        // three more that share its name. A lookup by name thus has to pass the eight siblings
        // first.
        for (int s = 0; s < 8; ++s) addBuilt(parent, tag, CString(("sibling-" + std::to_string(s)).c_str()));
        CObject* next = addBuilt(parent, tag, CString(level));
        for (int s = 0; s < 3; ++s) addBuilt(parent, tag, CString(level));
        // The first child with the level's name carries the next level; its three namesakes stay
        // empty. After the loop, leaf is the first "knob".
        leaf = next;
        parent = next;
    }
    const CString absolute("ui.window.panel.group.knob");
    // The knob lies four levels below "ui", which matches the four carets before the path goes on
    // with "window". Index 2 exists because there are four knobs under the group.
    const CString relative("^^^^.window.panel.group.knob#2");
    const CString last("/ui.window.panel.group.knob#");
    for (auto _ : state) {
        benchmark::DoNotOptimize(leaf->findObject(absolute));
        benchmark::DoNotOptimize(leaf->findObject(relative));
        benchmark::DoNotOptimize(leaf->findObject(last));
    }
    // Three lookups run per iteration, so the rate is per lookup.
    state.SetItemsProcessed(state.iterations() * 3);
    root->destroy();
}
BENCHMARK(BM_PathLookupDepth5);

} // namespace

} // namespace objectbench
