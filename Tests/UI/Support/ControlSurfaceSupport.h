// The product's editor with its equaliser curve ("ui.main-window.display-panel.control-surface"),
// on an instance of the product's definitions, plus helpers to add further surfaces made from
// test templates beside it. Band gains are stored as factors, frequencies in hertz. Test code
// only; main thread.
#pragma once

#include "ReadOutSupport.h"

#include "Support/EventRecorder.h"
#include "UI/Binding/CUIParam.h"
#include "UI/ControlSurface/CControlSurface.h"
#include "UI/ControlSurface/CControlSurfaceLayer.h"
#include "UI/Support/ControlSurfaceAccess.h"
#include "UI/Views/CViewArea.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace cstest {

using namespace kel;
using audiotest::str;
using audiotest::takeMessage;
using kel::test::fixtureDrawState;
using kel::test::fixtureGesture;
using kel::test::fixtureHitMap;
using kel::test::fixtureHover;
using kel::test::fixtureModelState;
using readouttest::dB;

class ControlSurfaceRig : public readouttest::ProductEditorRig {
protected:
    void SetUp() override {
        readouttest::ProductEditorRig::SetUp();
        kel::test::CEventRecorder::registerType();
        ASSERT_NE(product(), nullptr);
    }
    CControlSurface* product() {
        return dynamic_cast<CControlSurface*>(
            editor->findObject(CString("ui.main-window.display-panel.control-surface")));
    }
    CControlSurfaceLayerSlot* band() { return product()->layer(0); }
    CUIParam* uiParam(const char* role) {
        return dynamic_cast<CUIParam*>(editor->findObject(CString(
            (std::string("ui.main-window.display-panel.control-surface.group-main.") + role).c_str())));
    }
    // A surface made from a test template under the main window's root view.
    CControlSurface* addSurface(const std::string& templ, const char* name) {
        addTemplates(templ);
        return dynamic_cast<CControlSurface*>(add(root, "test-surface", name, {}));
    }
    // Hit records placed by hand in the surface's own pixels, stored as the drawing keeps them: in
    // window pixels.
    static void setHitsInView(CControlSurfaceBase* s, std::vector<CPointHit> hits) {
        const CLayoutRect o = s->area() ? s->area()->totalRect() : CLayoutRect();
        for (CPointHit& h : hits) {
            h.x += o.x;
            h.y += o.y;
            h.left += o.x;
            h.top += o.y;
        }
        fixtureHitMap(s).pointHits = std::move(hits);
    }
    // Where a band of frequency f sits on the product's 20 Hz .. 20 kHz logarithmic axis.
    static double freqFraction(double f) { return std::log10(f / 20.0) / 3.0; }
    int bandCount() { return int(std::lround(audioValue("band-count", 0))); }
};

} // namespace cstest
