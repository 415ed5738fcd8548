// The preset names of the product's plain registries (the spectrum modes, the EQ area sets, the UI
// colour schemes) under Undo and Redo: an activation and a hand edit record the name in the same
// step as the values, whether or not presets carry the name, and the undo history brings both back.
// The instance is the product's own: the application started with the resources the build embeds,
// an instance made from its "plugin" template, the registries and the undo object it defines.
#include "ParamTestSupport.h"
#include "ProductTreeSupport.h"

#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamUndo.h"
#include "Audio/Params/CAudioParamUndoData.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include "Support/KelTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace productmodenameundotest {

using namespace kel;
using namespace audiotest;

namespace {

// A registry with a preset name, one of its members, a value of it other than its default, and
// the name a preset with that value carries.
struct CRegistryCase {
    const char* registry; // below "plugin."
    const char* member;   // below the registry's hierarchy
    const char* hierarchy;
    double value;
    const char* presetName;
};

const CRegistryCase kRegistries[] = {
    {"param-registry-spectrum", "avgtime", "modHalmira.spectrum-params", 0.1, "Fast"},
    {"param-registry-eqareas", "count", "modHalmira.eqareas-params", 3, "Vocal ranges"},
    {"param-registry-uicolor", "mode-name", "uicolor-params", 0, "Light"},
};

class ProductModeNameUndo : public ProductInstanceTest {
protected:
    CAudioParamRegistry* registry(const char* name) {
        return instance->find<CAudioParamRegistry>(std::string("plugin.") + name);
    }
    // A parameter below "plugin.modMain.", bound to its definition as the registries bind it.
    CAudioParam* param(const std::string& name) {
        CAudioParam* p = instance->param(name);
        ProductInstance::bindFromDefs(p);
        return p;
    }
    std::string text(CAudioParam* p) {
        CAudioParamLock lock(p, nullptr);
        return str(p->getText(0, 0));
    }
    // Writes value into element 0 of group 0 as an editor does: in the format of the parameter's
    // definition, into step when one is given.
    static void write(CAudioParam* p, double value, CAudioParamUndoData* step = nullptr) {
        const CAudioParamInfo* info = p->info();
        ASSERT_NE(info, nullptr);
        const Write w{0, 0, {value}};
        CAudioParamUpdate u = w.update();
        u.elementSize = info->elementSize;
        u.dataType = info->dataType;
        u.isSingleGroup = info->isSingleGroup;
        u.isSingleElement = info->isSingleElement;
        CAudioParamChangeContext c;
        c.undoData = step;
        p->applyUpdate(u, nullptr, c);
    }
    void setText(CAudioParam* p, const char* t) {
        p->setText(0, 0, CString(t), nullptr, nullptr, CAudioParamChangeContext());
    }
};

} // namespace

// Activated as the quick selectors and the preset windows activate it ("activate-preset" for group
// 0), a preset's values and its title are one step: undone, both are as before; redone, both are
// the preset's.
TEST_F(ProductModeNameUndo, UndoingAnActivationBringsBackTheName) {
    for (const CRegistryCase& c : kRegistries) {
        SCOPED_TRACE(c.registry);
        CAudioParamRegistry* r = registry(c.registry);
        ASSERT_NE(r, nullptr);
        CAudioParamUndo* undo = r->undo();
        ASSERT_NE(undo, nullptr);
        ASSERT_NE(r->presetNameParam(), nullptr);
        CAudioParam* name = r->presetNameParam();
        CAudioParam* member = param(std::string(c.hierarchy) + "." + c.member);
        collector->bindAllParams();
        const bool real = member != name;
        const std::string nameBefore = text(name);
        const double valueBefore = real ? storedValue(member, 0, 0) : 0.0;
        ASSERT_NE(nameBefore, c.presetName);

        // The preset: the registry's own acquisition of group 0 with the other value and name,
        // both then set back without a step.
        if (real) write(member, c.value);
        setText(name, c.presetName);
        CWriteSeqBuffer out;
        CError* error = r->acquirePreset(false, -1, 0, out);
        ASSERT_EQ(error, nullptr) << str(CError::getText(error));
        if (real) write(member, valueBefore);
        setText(name, nameBefore.c_str());
        const std::vector<uint8_t> bytes = contents(out);

        undo->clearHistory();
        CMemoryReader in(bytes.data(), int32_t(bytes.size()));
        error = r->activatePreset(in, false, 0);
        ASSERT_EQ(error, nullptr) << str(CError::getText(error));
        ASSERT_EQ(undo->stepCount(), 1);
        EXPECT_EQ(text(name), c.presetName);
        if (real) {
            EXPECT_EQ(storedValue(member, 0, 0), c.value);
        }

        undo->setHistoryPosition(0, true);
        EXPECT_EQ(text(name), nameBefore);
        if (real) {
            EXPECT_EQ(storedValue(member, 0, 0), valueBefore);
        }
        undo->setHistoryPosition(1, true);
        EXPECT_EQ(text(name), c.presetName);
        if (real) {
            EXPECT_EQ(storedValue(member, 0, 0), c.value);
        }
    }
}

// A hand edit turns the name to "User" in the edit's own step (as the editor channel writes it);
// undone, the name is the one it replaced.
TEST_F(ProductModeNameUndo, UndoingAnEditBringsBackTheNameItReplaced) {
    const struct {
        const char* registry;
        const char* member;
        double value;
    } cases[] = {
        {"param-registry-spectrum", "modHalmira.spectrum-params.fill", 1},
        {"param-registry-eqareas", "modHalmira.eqareas-params.count", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.registry);
        CAudioParamRegistry* r = registry(c.registry);
        ASSERT_NE(r, nullptr);
        CAudioParam* member = param(c.member);
        collector->bindAllParams();
        CAudioParam* name = r->presetNameParam();
        const std::string nameBefore = text(name);
        const double valueBefore = storedValue(member, 0, 0);

        r->undo()->clearHistory();
        auto* step = new CAudioParamUndoData(CString("edit"));
        {
            CAudioParamLock lock(member, nullptr);
            member->setPresetNamesToUser(lock, 0, step);
        }
        write(member, c.value, step);
        r->undo()->submitData(step);
        EXPECT_EQ(text(name), "User");

        r->undo()->setHistoryPosition(0, true);
        EXPECT_EQ(text(name), nameBefore);
        EXPECT_EQ(storedValue(member, 0, 0), valueBefore);
        r->undo()->setHistoryPosition(1, true);
        EXPECT_EQ(text(name), "User");
        EXPECT_EQ(storedValue(member, 0, 0), c.value);
    }
}

// A run of merged steps (the wheel's notches on the analyser's slope): the first one also turned
// the name to "User", the later ones find it so. They still become one step, whose undo brings
// back the slope before the first notch and the name before it.
TEST_F(ProductModeNameUndo, ARunWhoseFirstStepNamedItUserStaysOneStep) {
    CAudioParamRegistry* r = registry("param-registry-spectrum");
    ASSERT_NE(r, nullptr);
    CAudioParam* slope = param("modHalmira.spectrum-params.slope");
    collector->bindAllParams();
    CAudioParam* name = r->presetNameParam();
    CAudioParamUndo* undo = r->undo();
    undo->clearHistory();
    const double slopeBefore = storedValue(slope, 0, 0);
    for (double v : {5.0, 5.5, 6.0}) {
        auto* step = new CAudioParamUndoData(CString("Spectrum slope change"), true, 0);
        {
            CAudioParamLock lock(slope, nullptr);
            slope->setPresetNamesToUser(lock, 0, step);
        }
        write(slope, v, step);
        undo->submitData(step);
    }
    EXPECT_EQ(undo->stepCount(), 1);
    EXPECT_EQ(text(name), "User");
    undo->setHistoryPosition(0, true);
    EXPECT_EQ(text(name), "Normal");
    EXPECT_EQ(storedValue(slope, 0, 0), slopeBefore);
    undo->setHistoryPosition(1, true);
    EXPECT_EQ(text(name), "User");
    EXPECT_EQ(storedValue(slope, 0, 0), 6.0);
}

} // namespace productmodenameundotest
