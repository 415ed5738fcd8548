// The readout on the product's editor and instance: the text of the element it shows (and of the
// current group), what a committed text writes (one undo entry, one host gesture) and what it
// leaves alone, the fall-backs "default-value" and "bridge-def", dragging and the wheel through
// its controller, typing into the edit box a double click opens, and a value that changes while
// the user types.
#include "UI/Support/ReadOutSupport.h"

#include "Support/EventRecorder.h"
#include "UI/Binding/CUIParam.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Views/CWindowSharedData.h"

namespace readouttest {

namespace {

using namespace readouttest;

// Checks a readout control against the real editor by comparing what it shows, what the audio side
// holds and how many undo steps exist. Most tests build a control with readout() over a bridge and
// then change something from one side: automate() moves the parameter, while onTextChanged(), a
// blur or a key code commits text. They call poll() before reading an audio value that a commit or
// drag should have changed. Elements select a band, and an untouched gain reads 1.0, which several
// tests use as their "nothing was written" value.
class ReadOutTest : public ProductEditorRig {
protected:
    void SetUp() override {
        // The rig is set up first, then the recorder type is registered, because one test creates
        // a "test:event-recorder" element and casts it to this class.
        ProductEditorRig::SetUp();
        kel::test::CEventRecorder::registerType();
    }
    // A readout of the definitions' kind over the bridge "b-NAME" (empty: none).
    CReadOut* readout(const char* name, const char* bridge, std::map<std::string, std::string> extra = {}) {
        // The defaults describe an editable field that takes numeric characters only. Tests that
        // need letters, a read-only field or a popup override them through the extra map.
        std::map<std::string, std::string> attrs{{"font-name", "shared::font.base"},
                                                 {"ui-param-tag", "ui:ui-param"},
                                                 {"ui-param-controller-tag", "ui:ui-param-controller"},
                                                 {"update-fps", "0"},
                                                 {"is-read-only", "false"},
                                                 {"is-focusable", "true"},
                                                 {"accept-chars", "0123456789.,-"},
                                                 {"text-alignment", "center"},
                                                 {"text-alignment-v", "center"},
                                                 {"text-color", "/PanelText"},
                                                 {"width", "80"},
                                                 {"height", "20"}};
        // Only the first character is tested, so the bridge name must not be null. "gain" becomes
        // "ui.b-gain", while an empty name leaves the attribute out altogether, which gives an
        // unbound readout.
        if (*bridge) attrs["bridge"] = std::string("ui.b-") + bridge;
        // The extras are applied last so that they replace a default of the same name, for example
        // "is-read-only" going from "false" to "true".
        for (const auto& [key, value] : extra) attrs[key] = value;
        auto* made = dynamic_cast<CReadOut*>(add(root, "ui:readout", name, attrs));
        // ASSERT_NE cannot be used in a function that returns a value. A failure is therefore
        // recorded here and null is returned, so a caller that wants to stop has to check the
        // pointer itself.
        EXPECT_NE(made, nullptr);
        return made;
    }
    static std::string title(CObject* o) { return str(o->getAttrString("title")); }
    CWindowSharedData* shared() {
        return dynamic_cast<CWindowSharedData*>(editor->findObject(CString("ui.window-shared-data")));
    }
    // Typing as the window delivers keys to the focused view.
    void type(CObject* view, const std::u32string& keys) {
        // Each code point goes out as its own key press, so control codes such as 0xE001 travel
        // the same way as letters. A failing ASSERT_EQ leaves only this helper, and the calling
        // test carries on.
        for (char32_t c : keys) {
            CAttrMap p;
            p.findOrInsertCStr("keycode")->value.setInt(int32_t(c));
            ASSERT_EQ(takeMessage(view->runEvent(CString("key-press"), p)), "");
        }
    }
    // The key focus as Tab gives it: the whole text selected.
    void focusByTab(CObject* view) {
        CAttrMap p;
        p.findOrInsertCStr("is-tab")->value.setInt(1);
        ASSERT_EQ(takeMessage(view->runEvent(CString("focus"), p)), "");
    }
    // The popup's readout is found by name, built from the owner's edit box name plus ".readout".
    // If nothing is registered under that name the cast yields null, so tests look it up after
    // opening the box and running layout(), and check it.
    CTextView* editBoxReadout(CTextView* owner) {
        return dynamic_cast<CTextView*>(
            editor->findObject(CString::concat(owner->editBoxName(), ".readout")));
    }
};

TEST_F(ReadOutTest, ShowsTheConverterTextOfItsElementAndFollowsTheElement) {
    automate("gain", 2, dB(4.5));
    automate("gain", 3, dB(-12.0));
    CReadOut* r = readout("gain", "gain", {{"element", "2"}});
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(title(r), audioText("gain", 2));
    // Guards the test itself: if both bands had the same text, the switch from element 2 to
    // element 3 would prove nothing.
    EXPECT_NE(audioText("gain", 2), audioText("gain", 3));
    EXPECT_FALSE(r->isDisabled());
    ASSERT_EQ(takeMessage(r->setAttr(CString("element"), CString("3"), true)), "");
    EXPECT_EQ(title(r), audioText("gain", 3));
    // The same element again shows nothing anew.
    ASSERT_EQ(takeMessage(r->setAttr(CString("title"), CString("marker"), true)), "");
    // The title was just set to "marker", which no parameter supplies. A refresh would overwrite
    // it, so its survival shows that an unchanged element does not trigger one.
    ASSERT_EQ(takeMessage(r->setAttr(CString("element"), CString("3"), true)), "");
    EXPECT_EQ(title(r), "marker");
    // A frequency readout shows the frequency converter's text.
    CReadOut* f = readout("freq", "freq", {{"element", "1"}});
    EXPECT_EQ(title(f), audioText("freq", 1));
}

TEST_F(ReadOutTest, WithoutAValidElementItIsDisabledAndShowsTheDefault) {
    CReadOut* r =
        readout("gain", "gain", {{"element", "-1"}, {"default-value", "IN"}, {"bridge-def", "ui.b-freq"}});
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->isDisabled());
    // The default UI parameter is not consulted without an element.
    EXPECT_EQ(title(r), "IN");
    // A commit without an element writes no element at all.
    const size_t steps = undoSteps();
    // Putting text into the model and calling onTextChanged() commits without key or focus events,
    // so only the commit path is under test.
    r->textModel()->setParagraphTextIfChanged(0, CString("5"));
    ASSERT_EQ(takeMessage(r->onTextChanged()), "");
    poll();
    EXPECT_EQ(undoSteps(), steps);
    // Several bands are checked rather than one, so a commit that fell through to some other
    // element, such as 0, would also be caught.
    for (int32_t band = 0; band < 5; ++band) EXPECT_EQ(audioValue("gain", band), 1.0) << band;
}

TEST_F(ReadOutTest, AnEmptyParameterTextFallsBackToDefaultValueThenToBridgeDef) {
    // The bridge exists but names a parameter that does not, so it has no text to offer even
    // though element 2 is a valid index.
    std::map<std::string, std::string> none{{"interface-client", "ui.interface-client"},
                                            {"param", "plugin.modMain.eq-params.no-such-param"}};
    ASSERT_NE(add(ui, "ui:param-bridge", "b-none", none), nullptr);
    poll();
    CReadOut* withDefault = readout("a", "none", {{"element", "2"}, {"default-value", "IN"}});
    EXPECT_EQ(title(withDefault), "IN");
    EXPECT_TRUE(withDefault->isDisabled()); // its parameter is inactive
    // No "default-value" is given here, so the fall-back goes on to the second bridge and shows
    // the frequency text of the same element, 2.
    CReadOut* withBridgeDef = readout("b", "none", {{"element", "2"}, {"bridge-def", "ui.b-freq"}});
    EXPECT_EQ(title(withBridgeDef), audioText("freq", 2));
}

TEST_F(ReadOutTest, CommittingTheCurrentTextWritesNothingButReportsTheChange) {
    CReadOut* r = readout("gain", "gain", {{"element", "2"}});
    // The recorder addresses its target by path, so the readout has to be named "gain" for
    // "ui.main-window.gain" to match.
    ASSERT_NE(add(ui, "test:event-recorder", "rec",
                  {{"targets", "ui.main-window.gain"}, {"events", "text-changed"}}),
              nullptr);
    auto* rec = dynamic_cast<kel::test::CEventRecorder*>(editor->findObject(CString("ui.rec")));
    const size_t steps = undoSteps();
    // The text was not touched beforehand, so this commits exactly what the field already shows.
    ASSERT_EQ(takeMessage(r->onTextChanged()), "");
    EXPECT_EQ(undoSteps(), steps);
    EXPECT_EQ(audioValue("gain", 2), 1.0);
    // The size check is fatal because the next line indexes the first entry.
    ASSERT_EQ(rec->heard.size(), 1u);
    EXPECT_EQ(rec->heard[0].event, "text-changed");
}

TEST_F(ReadOutTest, AnEmptyCommitWritesTheDefaultValue) {
    CReadOut* r = readout("gain", "gain", {{"element", "2"}, {"default-value", "-6"}});
    const size_t steps = undoSteps();
    r->textModel()->setParagraphTextIfChanged(0, CString());
    ASSERT_EQ(takeMessage(r->onTextChanged()), "");
    poll();
    // The default is read like typed text, so "-6" is written as the gain for -6 dB. The title
    // then shows the parameter's own text for that value.
    EXPECT_NEAR(audioValue("gain", 2), dB(-6.0), 1e-12);
    EXPECT_EQ(undoSteps(), steps + 1);
    EXPECT_EQ(title(r), audioText("gain", 2));
}

TEST_F(ReadOutTest, WithoutBindingTheCommittedTextBecomesTheTitle) {
    // The usual list of accepted characters holds no letters, so it is emptied for a test that
    // works with "abc" and "xyz".
    CReadOut* r = readout("plain", "", {{"title", "abc"}, {"accept-chars", ""}});
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->uiParam(), nullptr);
    r->textModel()->setParagraphTextIfChanged(0, CString("xyz"));
    ASSERT_EQ(takeMessage(r->onTextChanged()), "");
    EXPECT_EQ(title(r), "xyz");
}

TEST_F(ReadOutTest, DragAndWheelGoThroughTheController) {
    struct Case {
        const char* what;
        const char* dragDisabled;
        bool dragMoves;
    };
    for (const Case& c : {Case{"drag allowed", "false", true}, Case{"drag disabled", "true", false}}) {
        SCOPED_TRACE(c.what);
        // Both cases share one band, and the first leaves it changed by the drag and the wheel.
        // Resetting to 1.0 gives the comparison below the same start each time.
        automate("gain", 2, 1.0);
        // Index 5 is the first letter after "drag ", so 'a' means allowed and 'd' means disabled.
        // Rewording the descriptions can change the names, which must differ because both readouts
        // live in the same editor.
        CReadOut* r = readout(c.what[5] == 'a' ? "d1" : "d2", "gain",
                              {{"element", "2"},
                               {"needs-ui-param-controller", "true"},
                               {"is-vertical-controller", "true"},
                               {"is-ui-param-controller-drag-disabled", c.dragDisabled}});
        ASSERT_NE(r->controller(), nullptr);
        shared()->inputState().x = 100;
        shared()->inputState().y = 100;
        CAttrMap press = eventArgs({{"x", 5}, {"y", 5}, {"is-button-l", 1}});
        ASSERT_EQ(takeMessage(r->runEvent(CString("mouse-press"), press)), "");
        // The pointer is described twice, in the shared input state and in the event's local
        // coordinates. Both must move by the same amount: 100 to 60 here and 5 to -35 in the
        // event, 40 units each.
        shared()->inputState().y = 60; // 40 units up
        CAttrMap move = eventArgs({{"x", 5}, {"y", -35}, {"is-button-l", 1}});
        ASSERT_EQ(takeMessage(r->runEvent(CString("mouse-move"), move)), "");
        poll();
        const double dragged = audioValue("gain", 2);
        EXPECT_EQ(dragged > 1.0, c.dragMoves) << dragged;
        // A wheel step during a drag is ignored; after the release it steps.
        CAttrMap wheel = eventArgs({{"x", 5}, {"y", 5}, {"delta", 1}});
        ASSERT_EQ(takeMessage(r->runEvent(CString("mouse-wheel"), wheel)), "");
        poll();
        // With dragging disabled no drag is in progress, so the wheel may already step the value
        // and there is nothing to hold constant.
        if (c.dragMoves) {
            EXPECT_EQ(audioValue("gain", 2), dragged);
        }
        CAttrMap release = eventArgs({{"x", 5}, {"y", -35}});
        ASSERT_EQ(takeMessage(r->runEvent(CString("mouse-release"), release)), "");
        poll();
        // The baseline is read again after the release, since in the disabled case the earlier
        // wheel event may have moved the value past the one stored in dragged.
        const double released = audioValue("gain", 2);
        ASSERT_EQ(takeMessage(r->runEvent(CString("mouse-wheel"), wheel)), "");
        poll();
        EXPECT_GT(audioValue("gain", 2), released);
        EXPECT_EQ(title(r), audioText("gain", 2));
    }
}

TEST_F(ReadOutTest, TypingIntoTheEditBoxWritesOneUndoEntryAndOneHostGesture) {
    CReadOut* r = readout("gain", "gain",
                          {{"element", "2"},
                           {"is-read-only", "true"},
                           {"is-editbox-on-dblclick", "true"},
                           {"editbox-popup-tag", "ui:editbox-popup"},
                           {"editbox-placement", "overlay"},
                           {"editbox-readout-placement", "inline"}});
    ASSERT_EQ(layout(), "");
    const size_t steps = undoSteps();
    // Clearing the log makes hostGestures() count only what the edit causes.
    host.log().clear();
    CAttrMap first = eventArgs({{"x", 10}, {"y", 8}, {"is-button-l", 1}, {"is-double-click", 0}});
    // Both clicks land on the same point, and only the second carries the double-click flag that
    // opens the box.
    CAttrMap second = eventArgs({{"x", 10}, {"y", 8}, {"is-button-l", 1}, {"is-double-click", 1}});
    ASSERT_EQ(takeMessage(r->runEvent(CString("mouse-press"), first)), "");
    ASSERT_EQ(takeMessage(r->runEvent(CString("mouse-release"), first)), "");
    ASSERT_EQ(takeMessage(r->runEvent(CString("mouse-press"), second)), "");
    ASSERT_EQ(takeMessage(r->runEvent(CString("mouse-release"), second)), "");
    ASSERT_EQ(layout(), "");
    CTextView* box = editBoxReadout(r);
    ASSERT_NE(box, nullptr);
    EXPECT_NE(dynamic_cast<CReadOut*>(box), nullptr); // the product's edit box holds a readout
    EXPECT_TRUE(box->isFocused());
    type(box, U"12.5");
    type(box, U"x"); // refused by the readout's accepted characters
    // 0xE006 is the key that commits the box. The value is expected only after it, and the four
    // accepted characters together make one undo step.
    type(box, std::u32string(1, char32_t(0xE006)));
    poll();
    EXPECT_NEAR(audioValue("gain", 2), dB(12.5), 1e-12);
    EXPECT_EQ(undoSteps(), steps + 1);
    EXPECT_EQ(hostGestures(), 1);
    EXPECT_EQ(title(r), audioText("gain", 2));
}

TEST_F(ReadOutTest, AFrequencyReadoutTakesTheKiloSuffix) {
    CReadOut* r = readout("freq", "freq", {{"element", "1"}});
    CReadOut* g = readout("gain", "gain", {{"element", "1"}});
    for (const char* typed : {"2k", "3K"}) {
        SCOPED_TRACE(typed);
        // Selecting everything makes the typed keys replace the old text. Without it the second
        // round would add "3K" to the text left by the first.
        focusByTab(r);
        std::u32string keys;
        for (const char* c = typed; *c; ++c) keys += char32_t(*c);
        type(r, keys);
        ASSERT_EQ(takeMessage(r->runEventNoArgs(CString("blur"))), "");
        poll();
        // The suffix multiplies by a thousand: "2k" gives 2 * 1000 = 2000 and "3K" gives 3000, so
        // either case of the letter works.
        EXPECT_DOUBLE_EQ(audioValue("freq", 1), typed[0] == '2' ? 2000.0 : 3000.0);
    }
    // A gain readout keeps the numeric list.
    EXPECT_FALSE(g->textModel()->isCharAccepted(U'k'));
    // Both readouts were created with the same character list, which has no K, so the difference
    // comes from the bound parameter.
    EXPECT_TRUE(r->textModel()->isCharAccepted(U'K'));
}

TEST_F(ReadOutTest, EscapeInTheEditBoxRestoresAndWritesNothing) {
    CReadOut* r = readout("gain", "gain",
                          {{"element", "2"},
                           {"is-read-only", "true"},
                           {"is-editbox-on-dblclick", "true"},
                           {"editbox-popup-tag", "ui:editbox-popup"},
                           {"editbox-placement", "overlay"},
                           {"editbox-readout-placement", "inline"}});
    ASSERT_EQ(layout(), "");
    const std::string before = title(r);
    const size_t steps = undoSteps();
    // Opens the edit box directly, without the double click that another test covers.
    ASSERT_EQ(takeMessage(r->beginParagraphEdit(0, false)), "");
    ASSERT_EQ(layout(), "");
    CTextView* box = editBoxReadout(r);
    ASSERT_NE(box, nullptr);
    type(box, U"7");
    // 0xE001 is Escape. The "7" typed before it must reach neither the parameter nor the undo
    // history.
    type(box, std::u32string(1, char32_t(0xE001)));
    poll();
    EXPECT_EQ(audioValue("gain", 2), 1.0);
    EXPECT_EQ(undoSteps(), steps);
    EXPECT_EQ(title(r), before);
}

TEST_F(ReadOutTest, AutomationWhileFocusedKeepsTheTypedText) {
    CReadOut* r = readout("gain", "gain", {{"element", "2"}});
    focusByTab(r);
    type(r, U"9");
    automate("gain", 2, dB(-3.0));
    EXPECT_EQ(str(r->textModel()->paragraphText(0)), "9");
    // The commit writes what the user typed.
    ASSERT_EQ(takeMessage(r->runEventNoArgs(CString("blur"))), "");
    poll();
    // The typed 9 wins over the automated -3 because the blur commits the field's text, not the
    // latest parameter value.
    EXPECT_NEAR(audioValue("gain", 2), dB(9.0), 1e-12);
    EXPECT_EQ(title(r), audioText("gain", 2));
}

// Nothing typed yet: the field shows the automated value, and leaving it, also by Escape, keeps
// that value on screen and writes nothing back.
TEST_F(ReadOutTest, AutomationWhileFocusedWithNothingTypedShowsTheNewValue) {
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape, then the blur" : "the blur");
        CReadOut* r = readout(escape ? "esc" : "blur", "gain", {{"element", "2"}});
        focusByTab(r);
        const size_t steps = undoSteps();
        // The two rounds use different values, 2.5 and then -3.0, so the second automation is a
        // real change from what the first left behind.
        automate("gain", 2, escape ? dB(-3.0) : dB(2.5));
        poll();
        // Captured before leaving the field, so the checks after the blur compare with the text
        // seen while it had focus.
        const std::string shown = audioText("gain", 2);
        EXPECT_EQ(str(r->textModel()->paragraphText(0)), shown);
        if (escape) type(r, std::u32string(1, char32_t(0xE001)));
        ASSERT_EQ(takeMessage(r->runEventNoArgs(CString("blur"))), "");
        poll();
        EXPECT_EQ(audioText("gain", 2), shown);
        EXPECT_EQ(undoSteps(), steps);
        EXPECT_EQ(str(r->textModel()->paragraphText(0)), shown);
        EXPECT_EQ(title(r), shown);
    }
}

} // namespace

// An edit box opened from a readout without "editbox-readout-placement" (or with it empty) lays
// its readout out as the template places it, like an explicit "inline", instead of failing on an
// empty placement; typing into it still commits.
TEST_F(ReadOutTest, AnEmptyReadoutPlacementLeavesTheEditBoxTemplatesPlacement) {
    // The given flag separates an attribute that is missing from one that is present but empty,
    // which the placement string alone could not express.
    const struct {
        const char* name;
        bool given;
        const char* placement;
    } cases[] = {{"absent", false, ""}, {"empty", true, ""}, {"inline", true, "inline"}};
    double typed = 3.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> extra{{"element", "2"},
                                                 {"is-read-only", "true"},
                                                 {"editbox-popup-tag", "ui:editbox-popup"},
                                                 {"editbox-placement", "overlay"}};
        if (c.given) extra["editbox-readout-placement"] = c.placement;
        CReadOut* r = readout(c.name, "gain", extra);
        ASSERT_EQ(layout(), "");
        ASSERT_EQ(takeMessage(r->beginParagraphEdit(0, false)), "");
        ASSERT_EQ(layout(), "");
        CTextView* box = editBoxReadout(r);
        ASSERT_NE(box, nullptr);
        ASSERT_NE(box->area(), nullptr);
        EXPECT_EQ(box->area()->placement(), CViewArea::kInline);
        EXPECT_GT(box->area()->totalRect().width, 0.0);
        typed += 1.0;
        // Builds a single digit key: typed runs 4, 5, 6 over the three cases, giving '4', '5' and
        // '6'. Each case writes a new value, so one left from the case before cannot pass. This
        // holds up to 9; a seventh case would reach 10 and produce ':'.
        std::u32string keys(1, char32_t(U'0' + int(typed)));
        type(box, keys);
        type(box, std::u32string(1, char32_t(0xE006)));
        poll();
        EXPECT_NEAR(audioValue("gain", 2), dB(typed), 1e-12);
    }
}

} // namespace readouttest
