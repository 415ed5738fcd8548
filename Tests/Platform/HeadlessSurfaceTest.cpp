// Headless surfaces: damage and paint, focus, the keyboard holder, drops, blits, PNG snapshots,
// screens and frames, and a platform window dying behind our back.
#include "Platform/CHeadlessDisplay.h"
#include "Platform/CMainRunLoop.h"
#include "Platform/PngFile.h"
#include "Platform/RecordingClient.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace headlesssurfacetest {

using namespace kel;
using namespace kel::platform;
using kel::test::CRecordingClient;

namespace {

std::unique_ptr<CSurface> make(CDisplay& d, CRecordingClient& c, CWindowKind kind = CWindowKind::kMain,
                               bool drops = false) {
    CSurfaceDesc desc;
    desc.client = &c;
    desc.kind = kind;
    desc.frame = {0, 0, 100, 80};
    desc.acceptsDrops = drops;
    return d.createSurface(desc, nullptr);
}

// A popup never takes the focus: it follows the top-level window holding its opener. Top-level T
// holds the embedded editor E, whose popup P follows E; O is another top-level window with its
// popup Q; R follows nothing. Only a change of the top-level window that has the focus reaches
// the popups, and only those following it.
TEST(HeadlessSurface, PopupsFollowTheFocusOfTheirOpenersTopLevelWindow) {
    CHeadlessDisplay d;
    CRecordingClient tc, ec, pc, oc, qc, rc;
    auto top = make(d, tc);
    CHostView host;
    host.headless = top.get();
    CSurfaceDesc embedded;
    embedded.client = &ec;
    embedded.host = &host;
    embedded.frame = {0, 0, 50, 40};
    auto editor = d.createSurface(embedded, nullptr);
    ASSERT_NE(editor, nullptr);
    auto other = make(d, oc);
    auto popupOf = [&](CRecordingClient& client, CSurface* follows) {
        CSurfaceDesc desc;
        desc.client = &client;
        desc.kind = CWindowKind::kPopup;
        desc.frame = {10, 10, 20, 20};
        desc.followsFocusOf = follows;
        return d.createSurface(desc, nullptr);
    };
    auto p = popupOf(pc, editor.get());
    auto q = popupOf(qc, other.get());
    auto r = popupOf(rc, nullptr);
    EXPECT_EQ(editor->focusTopLevel(), top->nativeId());
    EXPECT_EQ(p->focusTopLevel(), top->nativeId());
    EXPECT_EQ(q->focusTopLevel(), other->nativeId());
    EXPECT_EQ(r->focusTopLevel(), r->nativeId());

    using Names = std::vector<std::string>;
    auto clearAll = [&] {
        for (CRecordingClient* c : {&tc, &ec, &pc, &oc, &qc, &rc}) c->events.clear();
    };
    // Into the editor from nowhere: T's tree has the focus now.
    ASSERT_TRUE(editor->takeFocus());
    EXPECT_EQ(ec.names(), Names{"activate-window"});
    EXPECT_EQ(pc.names(), Names{"activate-window"});
    EXPECT_TRUE(qc.events.empty());
    clearAll();
    // From the editor to its host's window: still inside T, the popup hears nothing.
    d.injectFocus(*top, true);
    EXPECT_EQ(ec.names(), Names{"deactivate-window"});
    EXPECT_EQ(tc.names(), Names{"activate-window"});
    EXPECT_TRUE(pc.events.empty());
    clearAll();
    // To the other window: T lost the focus, O gained it.
    d.injectFocus(*other, true);
    EXPECT_EQ(pc.names(), Names{"deactivate-window"});
    EXPECT_EQ(qc.names(), Names{"activate-window"});
    clearAll();
    // Focus out to nothing, then back into the editor.
    d.injectFocus(*other, false);
    EXPECT_EQ(qc.names(), Names{"deactivate-window"});
    EXPECT_TRUE(pc.events.empty());
    d.injectFocus(*editor, true);
    EXPECT_EQ(pc.names(), Names{"activate-window"});
    EXPECT_TRUE(rc.events.empty());
    // A gone popup hears nothing more.
    clearAll();
    d.injectDestroyed(*p);
    pc.events.clear();
    d.injectFocus(*editor, false);
    EXPECT_TRUE(pc.events.empty());
}

// A surface that is shown is exposed whole once, as a display server exposes a mapped window.
TEST(HeadlessSurface, ShowingASurfaceExposesItWhole) {
    CHeadlessDisplay d;
    CRecordingClient c;
    auto s = make(d, c);
    s->show();
    s->show(); // already shown: nothing more
    EXPECT_EQ(d.pump(), 1);
    ASSERT_EQ(c.names(), std::vector<std::string>{"paint"});
    EXPECT_EQ(test::doubleParam(c.events[0].params, "width"), 100.0);
    EXPECT_EQ(test::doubleParam(c.events[0].params, "height"), 80.0);
    s->hide();
    s->show();
    EXPECT_EQ(d.pump(), 1);
}

TEST(HeadlessSurface, DefaultScreen) {
    CHeadlessDisplay d;
    std::vector<CScreen> s = d.screens();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].frame, (CRectD{0, 0, 1440, 900}));
    EXPECT_EQ(s[0].workArea, (CRectD{0, 25, 1440, 875}));
    d.setScreens({});
    EXPECT_EQ(d.screens().size(), 1u); // never empty
}

TEST(HeadlessSurface, InvalidationsOfOneTurnGiveOnePaintWithTheirUnion) {
    CHeadlessDisplay d;
    CRecordingClient c;
    auto s = make(d, c);
    s->invalidate({10, 20, 30, 40});
    s->invalidate({50, 5, 10, 10});
    s->invalidate({0, 0, 0, 10});  // empty: adds nothing
    EXPECT_TRUE(c.events.empty()); // nothing before the turn
    EXPECT_EQ(d.pump(), 1);
    ASSERT_EQ(c.names(), std::vector<std::string>{"paint"});
    const CEventParams& p = c.events[0].params;
    EXPECT_EQ(test::paramNames(p), (std::vector<std::string>{"x", "y", "width", "height"}));
    // Top-left coordinates: x 10..60, y 5..60.
    EXPECT_EQ(test::doubleParam(p, "x"), 10.0);
    EXPECT_EQ(test::doubleParam(p, "y"), 5.0);
    EXPECT_EQ(test::doubleParam(p, "width"), 50.0);
    EXPECT_EQ(test::doubleParam(p, "height"), 55.0);
    EXPECT_EQ(d.pump(), 0); // damage was taken
}

TEST(HeadlessSurface, PopupNeverTakesTheFocus) {
    CHeadlessDisplay d;
    CRecordingClient mainClient, popupClient, quietClient;
    auto main = make(d, mainClient);
    auto popup = make(d, popupClient, CWindowKind::kPopup);
    CSurfaceDesc quietDesc;
    quietDesc.client = &quietClient;
    quietDesc.kind = CWindowKind::kOther;
    quietDesc.takesFocus = false;
    auto quiet = d.createSurface(quietDesc, nullptr);

    EXPECT_TRUE(main->takeFocus());
    EXPECT_EQ(mainClient.names(), std::vector<std::string>{"activate-window"});
    EXPECT_FALSE(popup->takeFocus());
    EXPECT_FALSE(quiet->takeFocus());
    d.injectFocus(*popup, true);
    EXPECT_EQ(d.focusedSurface(), main.get());
    EXPECT_TRUE(popupClient.events.empty());
    EXPECT_TRUE(quietClient.events.empty());
    d.injectFocus(*main, false);
    EXPECT_EQ(mainClient.names(), (std::vector<std::string>{"activate-window", "deactivate-window"}));
    EXPECT_EQ(d.focusedSurface(), nullptr);
}

TEST(HeadlessSurface, KeysGoToTheHolderOrToTheHost) {
    CHeadlessDisplay d;
    CRecordingClient a, b;
    auto sa = make(d, a), sb = make(d, b);
    CSurface* holder = sb.get();
    std::vector<uint32_t> hostKeys;
    d.setKeyboardHolder([&] { return holder; });
    d.setHostKeyHandler([&](const CKeyInput& k) { hostKeys.push_back(k.keysym); });

    d.injectKey(*sa, CKeyInput{'x', "x", 0}); // typed in a, b holds the keyboard
    EXPECT_TRUE(a.events.empty());
    ASSERT_EQ(b.names(), std::vector<std::string>{"key-press"});
    EXPECT_EQ(test::intParam(b.events[0].params, "keycode"), 'x');

    holder = nullptr;
    d.injectKey(*sa, CKeyInput{'y', "y", 0});
    EXPECT_EQ(hostKeys, std::vector<uint32_t>{'y'});
    EXPECT_TRUE(a.events.empty());
    EXPECT_EQ(b.events.size(), 1u);
}

// A surface that takes its own keys (a dialog window of ours) hears them whoever holds the
// keyboard and when nobody does; the host hears none of them.
TEST(HeadlessSurface, ASurfaceThatTakesItsOwnKeysHearsThem) {
    CHeadlessDisplay d;
    CRecordingClient a, b;
    auto sa = make(d, a);
    CSurfaceDesc desc;
    desc.client = &b;
    desc.kind = CWindowKind::kModal;
    desc.owner = sa.get();
    desc.takesOwnKeys = true;
    desc.frame = {10, 10, 50, 50};
    auto dialog = d.createSurface(desc, nullptr);
    ASSERT_TRUE(dialog);
    CSurface* holder = nullptr;
    std::vector<uint32_t> hostKeys;
    d.setKeyboardHolder([&] { return holder; });
    d.setHostKeyHandler([&](const CKeyInput& k) { hostKeys.push_back(k.keysym); });
    d.injectKey(*dialog, CKeyInput{'x', "x", 0});
    holder = sa.get();
    d.injectKey(*dialog, CKeyInput{'y', "y", 0});
    EXPECT_EQ(b.names(), (std::vector<std::string>{"key-press", "key-press"}));
    EXPECT_TRUE(a.events.empty());
    EXPECT_TRUE(hostKeys.empty());
}

TEST(HeadlessSurface, LeaveAndEmbedding) {
    CHeadlessDisplay d;
    CRecordingClient host, editor;
    auto hostSurface = make(d, host);
    CHostView view;
    view.headless = hostSurface.get();
    CSurfaceDesc desc;
    desc.client = &editor;
    desc.host = &view;
    desc.frame = {0, 0, 50, 50};
    desc.acceptsDrops = true; // embedded surfaces never take drops
    auto embedded = d.createSurface(desc, nullptr);
    ASSERT_TRUE(embedded);
    EXPECT_TRUE(embedded->isEmbedded());
    EXPECT_FALSE(d.injectDrop(*embedded, "text/uri-list", "file:///a\r\n", 0, 0));
    d.injectLeave(*embedded);
    EXPECT_EQ(editor.names(), std::vector<std::string>{"mouse-exit"});

    // A host view that is gone takes no new surface; an X window id means nothing here.
    d.injectDestroyed(*hostSurface);
    std::string error;
    EXPECT_FALSE(d.createSurface(desc, &error));
    EXPECT_FALSE(error.empty());
    CHostView xView;
    xView.xWindow = 42;
    desc.host = &xView;
    EXPECT_FALSE(d.createSurface(desc, &error));
}

TEST(HeadlessSurface, DropOfThreeFiles) {
    CHeadlessDisplay d;
    CRecordingClient c;
    auto s = make(d, c, CWindowKind::kMain, true);
    std::string list =
        "file:///tmp/a.wav\r\n# a comment\r\nfile://localhost/tmp/b%20c.wav\r\nfile:///t/%C3%A9.flac\r\n";
    ASSERT_TRUE(d.injectDrop(*s, "text/uri-list", list, 40, 30));
    ASSERT_EQ(c.names(), std::vector<std::string>{"drop-files"});
    const CEventParams& p = c.events[0].params;
    EXPECT_EQ(test::paramNames(p), (std::vector<std::string>{"0", "1", "2", "count", "x", "y"}));
    EXPECT_EQ(p.find("0")->text, "/tmp/a.wav");
    EXPECT_EQ(p.find("1")->text, "/tmp/b c.wav");
    EXPECT_EQ(p.find("2")->text, "/t/\xc3\xa9.flac");
    EXPECT_EQ(test::intParam(p, "count"), 3);
    EXPECT_EQ(test::doubleParam(p, "x"), 40.0);
    EXPECT_EQ(test::doubleParam(p, "y"), 30.0);
}

TEST(HeadlessSurface, DragsWithoutFileNamesAreRefused) {
    CHeadlessDisplay d;
    CRecordingClient c, plain;
    auto s = make(d, c, CWindowKind::kMain, true);
    auto noDrops = make(d, plain);
    EXPECT_FALSE(d.injectDrop(*s, "text/plain", "file:///tmp/a", 0, 0));
    EXPECT_FALSE(d.injectDrop(*s, "text/uri-list", "", 0, 0));
    EXPECT_FALSE(d.injectDrop(*s, "text/uri-list", "# only a comment\r\n", 0, 0));
    EXPECT_FALSE(d.injectDrop(*s, "text/uri-list", "http://example.invalid/a.wav\r\n", 0, 0));
    EXPECT_FALSE(d.injectDrop(*noDrops, "text/uri-list", "file:///tmp/a\r\n", 0, 0));
    EXPECT_TRUE(c.events.empty());
    EXPECT_TRUE(plain.events.empty());
}

// Wide copies at every alignment of the destination and the source: the vector copy's head,
// body and tail each carry the right pixels, with the fourth byte set, and nothing around them
// changes.
TEST(HeadlessSurface, BlitAtEveryAlignmentCopiesExactlyItsRectangle) {
    CHeadlessDisplay d;
    CRecordingClient c;
    auto s = make(d, c);
    constexpr int32_t kW = 80, kH = 6;
    s->setFrame({0, 0, kW, kH});
    constexpr int32_t bw = 70, bh = 4;
    std::vector<uint8_t> bmp(size_t(bw) * bh * 4);
    for (size_t i = 0; i < bmp.size(); ++i) bmp[i] = uint8_t(i * 7 + 3);
    struct Case {
        int32_t sx, sy, width, height, dx, dy;
    };
    const Case cases[] = {{0, 0, 1, 1, 0, 0},  {0, 0, 4, 2, 1, 1},  {1, 1, 5, 3, 2, 0},   {3, 0, 17, 4, 3, 2},
                          {0, 0, 64, 4, 5, 1}, {2, 1, 67, 3, 7, 3}, {0, 0, 70, 4, 10, 2}, {5, 2, 9, 2, 0, 4},
                          {0, 3, 70, 1, 9, 5}, {6, 0, 63, 4, 17, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "source " << k.sx << "," << k.sy << " " << k.width << "x"
                                        << k.height << " to " << k.dx << "," << k.dy);
        // A known ground first: every pixel (1, 2, 3, 255).
        std::vector<uint8_t> ground(size_t(kW) * kH * 4);
        for (size_t i = 0; i < ground.size(); ++i) ground[i] = uint8_t(i % 4 == 3 ? 255 : i % 4 + 1);
        ASSERT_TRUE(s->blit(ground.data(), kW * 4, kW, kH, CPixelRect{0, 0, kW, kH}, 0, 0));
        ASSERT_TRUE(
            s->blit(bmp.data(), bw * 4, bw, bh, CPixelRect{k.sx, k.sy, k.width, k.height}, k.dx, k.dy));
        std::vector<uint8_t> want = ground;
        for (int32_t y = 0; y < k.height; ++y)
            for (int32_t x = 0; x < k.width; ++x)
                for (int32_t q = 0; q < 4; ++q)
                    want[size_t(((k.dy + y) * kW + k.dx + x) * 4 + q)] =
                        q == 3 ? 255 : bmp[size_t(((k.sy + y) * bw + k.sx + x) * 4 + q)];
        ASSERT_EQ(d.framebuffer(*s), want);
    }
}

TEST(HeadlessSurface, BlitCopiesRgbClippedAndSnapshotsReadBack) {
    CHeadlessDisplay d;
    CRecordingClient c;
    auto s = make(d, c);
    s->setFrame({0, 0, 4, 3});
    // A 3 × 2 bitmap with distinct bytes; the fourth byte must not reach the surface.
    std::vector<uint8_t> bmp(3 * 2 * 4);
    for (size_t i = 0; i < bmp.size(); ++i) bmp[i] = uint8_t(10 + i);
    // Source (1, 0, 2, 2) to (3, 2): only pixel (1, 0) of the bitmap lands, at (3, 2).
    ASSERT_TRUE(s->blit(bmp.data(), 12, 3, 2, CPixelRect{1, 0, 2, 2}, 3, 2));
    const std::vector<uint8_t>& fb = d.framebuffer(*s);
    ASSERT_EQ(fb.size(), size_t(4 * 3 * 4));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const uint8_t* px = &fb[(y * 4 + x) * 4];
            if (x == 3 && y == 2) {
                EXPECT_EQ(px[0], 14);
                EXPECT_EQ(px[1], 15);
                EXPECT_EQ(px[2], 16);
            } else {
                EXPECT_EQ(px[0] | px[1] | px[2], 0) << x << "," << y;
            }
            EXPECT_EQ(px[3], 255);
        }
    test::CTempFolder dir("platform");
    std::string path = dir.path() + "/snap.png";
    ASSERT_TRUE(d.snapshotPng(*s, path, nullptr));
    std::vector<uint8_t> back;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(readPngFile(path, back, w, h, nullptr));
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(back, fb);
}

TEST(HeadlessSurface, FrameClampAndPointerWarp) {
    CHeadlessDisplay d;
    CRecordingClient c;
    auto s = make(d, c);
    d.setFrameClamp(799, 0);
    s->setFrame({10, 10, 800, 600});
    EXPECT_EQ(s->frame(), (CRectD{10, 10, 799, 600}));
    d.setBackingScale(2.0);
    c.events.clear();
    d.warpPointer(100, 50);
    EXPECT_EQ(d.pointer().rootX, 200.0); // points × b
    EXPECT_EQ(d.pointer().rootY, 100.0);
    EXPECT_TRUE(c.events.empty()); // a warp is no move
    d.setCursorHidden(true);
    EXPECT_TRUE(d.isCursorHidden());
}

TEST(HeadlessSurface, CloseWindowOnceUnlessTheWindowObjectSaidNo) {
    CHeadlessDisplay d;
    CRecordingClient a, b, gone;
    {
        auto s = make(d, a);
        auto t = make(d, b);
        t->setDontNeedDestroy();
    }
    EXPECT_EQ(a.names(), std::vector<std::string>{"close-window"});
    EXPECT_TRUE(b.events.empty());

    // The platform window dies under us: the window object hears once, nothing is sent after.
    auto s = make(d, gone);
    d.injectDestroyed(*s);
    EXPECT_TRUE(s->isGone());
    s->invalidate({0, 0, 10, 10});
    d.injectPointer(*s, CPointerInput{CPointerInput::kPress, 1, 1, 1, 0, 0, 0, 0});
    EXPECT_FALSE(s->blit(nullptr, 0, 0, 0, {}, 0, 0));
    EXPECT_EQ(d.pump(), 0);
    s.reset();
    EXPECT_EQ(gone.names(), std::vector<std::string>{"close-window"});
}

} // namespace

namespace {

TEST(DisplayConfiguration, BackingScaleFromTheEnvironment) {
    struct {
        const char* value; // null: unset
        double scale;
    } cases[] = {{nullptr, 1.0}, {"2", 2.0},  {"1.5", 1.5}, {"4", 4.0},  {"0.5", 1.0},
                 {"5", 1.0},     {"2x", 1.0}, {"", 1.0},    {"nan", 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            setenv("HALMIRA_BACKING_SCALE", c.value, 1);
        else
            unsetenv("HALMIRA_BACKING_SCALE");
        EXPECT_EQ(CDisplay::configuredBackingScale(), c.scale);
        CHeadlessDisplay d;
        EXPECT_EQ(d.backingScale(), c.scale);
    }
    unsetenv("HALMIRA_BACKING_SCALE");
}

TEST(DisplayConfiguration, HeadlessWhenAsked) {
    setenv("HALMIRA_HEADLESS", "1", 1);
    std::unique_ptr<CDisplay> d = CDisplay::open(nullptr);
    unsetenv("HALMIRA_HEADLESS");
    ASSERT_TRUE(d);
    EXPECT_STREQ(d->backendName(), "headless");
    CRecordingClient c;
    CSurfaceDesc desc;
    desc.client = &c;
    desc.frame = {0, 0, 10, 10};
    EXPECT_TRUE(d->createSurface(desc, nullptr));
}

// Damage reaches the window object through the run loop the display joined: one paint per turn.
TEST(DisplayConfiguration, AttachedDisplayPaintsOnTheNextTurn) {
    CMainRunLoop loop;
    loop.bindToCurrentThread();
    CHeadlessDisplay d;
    d.attachToRunLoop(&loop);
    CRecordingClient c;
    auto s = make(d, c);
    s->invalidate({0, 0, 5, 5});
    s->invalidate({5, 5, 5, 5});
    EXPECT_TRUE(c.events.empty());
    loop.runOnce();
    ASSERT_EQ(c.names(), std::vector<std::string>{"paint"});
    EXPECT_EQ(test::doubleParam(c.events[0].params, "width"), 10.0);
    s->invalidate({1, 1, 1, 1});
    loop.runUntilIdle();
    EXPECT_EQ(c.events.size(), 2u);
    d.attachToRunLoop(nullptr);
}

} // namespace

namespace {

// A size whose pixels cannot be had is refused with a message, never thrown or wrapped round to a
// small size: at creation no surface is made; a surface asked for it keeps the frame but has no
// pixels (no blit, no snapshot, nothing written) until a size that fits, and a change of backing
// scale can take its pixels away the same way.
TEST(HeadlessSurface, PixelsThatCannotBeAllocatedAreRefusedNotThrown) {
    CHeadlessDisplay d;
    CRecordingClient c;
    test::CTempFolder dir("platform");
    ASSERT_FALSE(dir.path().empty());

    const CRectD absurd[] = {
        {0, 0, 1e6, 1e6},     // terabytes
        {0, 0, 1e12, 1e12},   // past int32_t: must not wrap to a small or negative size
        {0, 0, 40000, 10},    // one side past a display server's range
        {0, 0, 20000, 20000}, // 400 megapixels
    };
    for (const CRectD& frame : absurd) {
        SCOPED_TRACE(frame.width);
        CSurfaceDesc desc;
        desc.client = &c;
        desc.frame = frame;
        std::string error;
        EXPECT_EQ(d.createSurface(desc, &error), nullptr);
        EXPECT_NE(error.find("cannot be allocated"), std::string::npos) << error;
    }
    EXPECT_TRUE(c.events.empty()); // a surface never made closes nothing

    auto s = make(d, c);
    ASSERT_TRUE(s);
    const std::string png = dir.path() + "/absurd.png";
    for (const CRectD& frame : absurd) {
        SCOPED_TRACE(frame.width);
        std::string error;
        EXPECT_FALSE(s->setFrame(frame, &error));
        EXPECT_NE(error.find("cannot be allocated"), std::string::npos) << error;
        EXPECT_EQ(s->frame(), frame);
        EXPECT_TRUE(d.framebuffer(*s).empty());
        std::vector<uint8_t> bmp(4 * 4 * 4, 7);
        EXPECT_FALSE(s->blit(bmp.data(), 16, 4, 4, CPixelRect{0, 0, 4, 4}, 0, 0));
        error.clear();
        EXPECT_FALSE(d.snapshotPng(*s, png, &error));
        EXPECT_NE(error.find("cannot be allocated"), std::string::npos) << error;
        EXPECT_FALSE(std::ifstream(png).good());
    }
    // A size that fits brings the pixels back.
    EXPECT_TRUE(s->setFrame({0, 0, 4, 3}));
    EXPECT_EQ(d.framebuffer(*s).size(), size_t(4 * 3 * 4));

    // 20000 points fit at scale 1; at scale 2 the side is past the range.
    EXPECT_TRUE(s->setFrame({0, 0, 20000, 1}));
    EXPECT_EQ(d.framebuffer(*s).size(), size_t(20000 * 4));
    d.setBackingScale(2.0);
    EXPECT_TRUE(d.framebuffer(*s).empty());
    EXPECT_FALSE(d.snapshotPng(*s, png, nullptr));
    d.setBackingScale(1.0);
    EXPECT_EQ(d.framebuffer(*s).size(), size_t(20000 * 4));
    EXPECT_TRUE(d.snapshotPng(*s, png, nullptr));
}

// A snapshot that cannot be written leaves the path as it was: no cut-short file, no folder or
// device replaced, an older picture kept.
TEST(HeadlessSurface, SnapshotThatCannotBeWrittenLeavesThePathAsItWas) {
    CHeadlessDisplay d;
    CRecordingClient c;
    auto s = make(d, c);
    ASSERT_TRUE(s->setFrame({0, 0, 4, 3}));
    test::CTempFolder dir("platform");
    ASSERT_FALSE(dir.path().empty());
    const std::string folder = dir.path() + "/a-folder";
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    std::string error;
    EXPECT_FALSE(d.snapshotPng(*s, folder, &error));
    EXPECT_NE(error.find("folder"), std::string::npos) << error;
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_FALSE(d.snapshotPng(*s, "/dev/null", &error));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    EXPECT_FALSE(d.snapshotPng(*s, dir.path() + "/no-folder/x.png", &error));

    // An older picture is replaced whole, and nothing but it is left in the folder.
    const std::string png = dir.path() + "/shot.png";
    std::ofstream(png) << "older";
    ASSERT_TRUE(d.snapshotPng(*s, png, &error)) << error;
    std::vector<uint8_t> back;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(readPngFile(png, back, w, h, nullptr));
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 3);
    int32_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 1);
}

} // namespace

} // namespace headlesssurfacetest
