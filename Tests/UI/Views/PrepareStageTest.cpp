// The prepare stage of image layers in the shared window data: each (layer, scale) copy is made
// once however many views ask, layers are told apart by identity, the costs follow the copy sizes
// worked out by hand, a lone layer and a budget of 0 stay on the main thread, larger work spreads
// over workers (run this suite under ThreadSanitizer too), and a copy made for one window serves
// the next request at that scale at once.
#include "Other/CColor.h"
#include "Other/CImageLayer.h"
#include "Other/CLinearBitmap.h"
#include "Other/CPreparedImage.h"
#include "Platform/CHeadlessDisplay.h"
#include "Platform/CMainRunLoop.h"
#include "UI/Support/ViewTestSupport.h"
#include "UI/Views/CViewArea.h"
#include "UI/Views/CWindowRenderer.h"
#include "UI/Views/CWindowSharedData.h"

#include <cmath>
#include <memory>
#include <new>
#include <vector>

namespace preparestagetest {

namespace {

using kel::CImageLayer;
using kel::CPreparedImage;
using kel::CWindowSharedData;
using PixelBytes = std::vector<uint8_t>;

void rawLayer(CImageLayer& l, double scale, int w, int h, int ox, int oy, int bpp) {
    PixelBytes px(size_t(w) * h * bpp);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t((i * 7) % 251);
    l.setGeometry(0, scale, w, h, ox, oy, 0, 0, 0, 0, bpp, -1, px.data(), 8 * bpp);
    l.pixels.allocate(int32_t(px.size()));
    std::copy(px.begin(), px.end(), l.pixels.data());
}

class PrepareStageTest : public ::testing::Test {
protected:
    void SetUp() override {
        editor.buildOk(
            "<editor><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
            "</ui:ui-event-bridge></editor>");
        shared = editor.shared();
        ASSERT_NE(shared, nullptr);
    }
    void request(CPreparedImage& record, CImageLayer& layer, double scale) {
        shared->prepareImageLayer(&record, &layer, nullptr, false, 1.0, scale);
    }
    viewtest::CEditor editor;
    CWindowSharedData* shared = nullptr;
};

TEST_F(PrepareStageTest, EachLayerIsScaledOnceAndIdentitiesAreKeptApart) {
    CImageLayer a, b;
    rawLayer(a, 2.0, 40, 30, 0, 0, 1);
    rawLayer(b, 2.0, 40, 30, 0, 0, 1); // the same pixels, another layer
    CPreparedImage r1, r2, r3, r4;
    shared->openPrepareStage();
    request(r1, a, 1.0);
    request(r2, a, 1.0);
    request(r3, a, 1.0);
    request(r4, b, 1.0);
    EXPECT_EQ(r1.layer, nullptr); // queued
    EXPECT_EQ(shared->pendingLayerCount(1.0), 2);
    shared->runPrepareStage(0);
    EXPECT_EQ(shared->prepareStats().copiesComputed, 2);
    EXPECT_EQ(a.scaledCopyCount(), 1);
    EXPECT_EQ(b.scaledCopyCount(), 1);
    EXPECT_EQ(r1.layer, a.getScaledCopy(1.0));
    EXPECT_EQ(r2.layer, r1.layer);
    EXPECT_EQ(r3.layer, r1.layer);
    EXPECT_EQ(r4.layer, b.getScaledCopy(1.0));
    EXPECT_NE(r4.layer, r1.layer);
    EXPECT_EQ(r1.layer->width, 20);
    EXPECT_EQ(shared->pendingLayerCount(1.0), 0);
}

// Pixel cost: the copy's size (each axis ceil(trunc(128 r (n + o - floor(r o) / r)) / 128)), or
// the plain size at the layer's own scale; weighted cost: max(copy, plain) x bytes per pixel,
// none at the own scale.
TEST_F(PrepareStageTest, CostsFollowTheCopySize) {
    const struct {
        double layerScale;
        int w, h, ox, oy, bpp;
        double scale;
        int64_t pixelCost, weightedCost;
    } cases[] = {
        // r = 0.5: 0.5 (130 + 31 - 15 / 0.5) = 65.5 -> 66; 0.5 (167 + 16 - 8 / 0.5) = 83.5 -> 84.
        {2.0, 130, 167, 31, 16, 1, 1.0, 66 * 84, 130 * 167},
        // r = 2: 2 (130 + 31 - 62 / 2) = 260; 2 (167 + 16 - 32 / 2) = 334.
        {2.0, 130, 167, 31, 16, 4, 4.0, 260 * 334, 260 * 334 * 4},
        {2.0, 130, 167, 31, 16, 2, 2.0, 130 * 167, 0},
        {1.0, 10, 10, 0, 0, 1, 1.0, 100, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        CImageLayer layer;
        rawLayer(layer, c.layerScale, c.w, c.h, c.ox, c.oy, c.bpp);
        CPreparedImage record;
        shared->openPrepareStage();
        request(record, layer, c.scale);
        int64_t pixel = -1, weighted = -1;
        shared->pendingCost(c.scale, pixel, weighted);
        EXPECT_EQ(pixel, c.pixelCost);
        EXPECT_EQ(weighted, c.weightedCost);
        shared->runPrepareStage(0);
        shared->pendingCost(c.scale, pixel, weighted);
        EXPECT_EQ(pixel, 0); // reset when the bucket ran
        EXPECT_EQ(weighted, 0);
        EXPECT_EQ(record.layer, layer.getScaledCopy(c.scale));
    }
}

// Work worth several workers: a lone layer still runs on the main thread, so does everything
// with a budget of 0; with a budget the workers share the layers and every record gets its copy.
TEST_F(PrepareStageTest, WorkersOnlyWithBudgetAndMoreThanOneLayer) {
    const struct { int layers, budget, workers; } cases[] = {{1, 8, 0}, {6, 0, 0}, {6, 2, 2}, {6, 8, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.layers << " layers, budget " << c.budget);
        std::vector<std::unique_ptr<CImageLayer>> layers;
        std::vector<CPreparedImage> records(size_t(c.layers) * 2);
        // 200 x 200 four-byte layers doubled, two requests each: (35 x 320000 + 14 x 1280000)
        // x 1.25e-6 = 36.4 workers' worth per layer, so only the budget and the layer count limit.
        shared->openPrepareStage();
        for (int i = 0; i < c.layers; ++i) {
            layers.push_back(std::make_unique<CImageLayer>());
            rawLayer(*layers.back(), 1.0, 200, 200, 0, 0, 4);
            request(records[size_t(i) * 2], *layers.back(), 2.0);
            request(records[size_t(i) * 2 + 1], *layers.back(), 2.0);
        }
        const int before = shared->prepareStats().copiesComputed;
        const int beforeMain = shared->prepareStats().copiesOnMainThread;
        shared->runPrepareStage(c.budget);
        EXPECT_EQ(shared->prepareStats().lastWorkers, c.workers);
        EXPECT_EQ(shared->prepareStats().copiesComputed - before, c.layers);
        if (c.workers == 0) {
            EXPECT_EQ(shared->prepareStats().copiesOnMainThread - beforeMain, c.layers);
        }
        for (int i = 0; i < c.layers; ++i) {
            EXPECT_EQ(records[size_t(i) * 2].layer, layers[size_t(i)]->getScaledCopy(2.0));
            EXPECT_EQ(records[size_t(i) * 2 + 1].layer, records[size_t(i) * 2].layer);
            EXPECT_EQ(layers[size_t(i)]->scaledCopyCount(), 1);
        }
    }
}

// A second window painting at the same scale finds the copy made for the first: its record is set
// up at once and nothing is queued or computed again. Encoded layers and requests made outside a
// paint's preparation are set up at once too.
TEST_F(PrepareStageTest, MadeCopiesAndEncodedLayersAreSetUpAtOnce) {
    CImageLayer layer;
    rawLayer(layer, 1.0, 50, 40, 0, 0, 1);
    CPreparedImage first, second;
    shared->openPrepareStage();
    request(first, layer, 1.5);
    shared->runPrepareStage(0);
    const int computed = shared->prepareStats().copiesComputed;
    shared->openPrepareStage();
    request(second, layer, 1.5);
    EXPECT_EQ(second.layer, first.layer);
    EXPECT_EQ(shared->pendingLayerCount(1.5), 0);
    shared->runPrepareStage(0);
    EXPECT_EQ(shared->prepareStats().copiesComputed, computed);

    CImageLayer* encoded = layer.getScaledCopy(1.5);
    CPreparedImage direct;
    shared->openPrepareStage();
    request(direct, *encoded, 3.0);
    EXPECT_EQ(direct.layer, encoded);
    EXPECT_EQ(shared->pendingLayerCount(3.0), 0);
    shared->runPrepareStage(0);

    // A layer freed and another made at its address is not mistaken for it.
    {
        auto gone = std::make_unique<CImageLayer>();
        rawLayer(*gone, 1.0, 30, 30, 0, 0, 1);
        CPreparedImage r;
        request(r, *gone, 0.75); // outside a stage: made at once and recorded
        CImageLayer* address = gone.get();
        gone->~CImageLayer();
        new (address) CImageLayer();
        rawLayer(*address, 1.0, 60, 60, 0, 0, 1);
        CPreparedImage again;
        shared->openPrepareStage();
        request(again, *address, 0.75);
        EXPECT_EQ(shared->pendingLayerCount(0.75), 1);
        shared->runPrepareStage(0);
        EXPECT_EQ(again.layer, address->getScaledCopy(0.75));
        EXPECT_EQ(again.layer->width, 45);
    }

    CPreparedImage outside;
    request(outside, layer, 0.5); // no open stage
    EXPECT_EQ(outside.layer, layer.getScaledCopy(0.5));
}

// Draws one image layer (shared by every instance) at its top-left corner through the prepare
// stage.
class CLayerView : public kel::CView {
public:
    bool prepareDraw() override {
        prepareImageLayer(record, layer(), &red(), false, 1, 1.0);
        return record != nullptr;
    }
    void draw(kel::CSectorMap::CTile* tile) override {
        const int32_t* e = drawRects()[1]->effective;
        tile->target->drawPreparedImage(*record, e[0] - tile->windowRect.x, e[1] - tile->windowRect.y,
                                        tile->paintRect);
    }
    static CImageLayer* layer() {
        static CImageLayer* shared = [] {
            auto* l = new CImageLayer();
            rawLayer(*l, 1.0, 30, 20, 0, 0, 1);
            return l;
        }();
        return shared;
    }
    static const kel::CColor& red() {
        static const kel::CColor c = [] {
            kel::CColor r;
            r.buildLinearRamp(250, 30, 10);
            return r;
        }();
        return c;
    }
    CPreparedImage* record = nullptr;
};

// Two views draw the same layer in a window painted at 1, 1.5 and 2: the copy is made once per
// scale by the stage, and the window's pixels equal the layer's copy blitted straight into a
// white bitmap at the views' places.
TEST(PrepareStageWindow, ViewsDrawTheStagesCopies) {
    static const kel::CObjectCreatorEntry table[] = {
        {"test:layer-view", kel::createObjectOf<CLayerView>, kel::CView::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    viewtest::registerTypes();
    if (!kel::CObjectTypeRegistry::findCreator(kel::CString("test:layer-view")))
        kel::CError::destroy(kel::CObjectTypeRegistry::registerCreatorTable(table));
    kel::CMainRunLoop loop;
    loop.bindToCurrentThread();
    kel::platform::CHeadlessDisplay display;
    for (double scale : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(scale);
        viewtest::CEditor editor;
        editor.buildOk(
            "<editor><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
            "<ui:dynamic-palette name=\"palette\"/>"
            "<ui:color-fill name=\"root\" is-root-view=\"true\" width=\"120\" height=\"80\">"
            "<ui:window-renderer name=\"window\"><ui:update-timer name=\"render-timer\"/>"
            "<ui:interval-timer name=\"update-actual-pos-timer\" interval=\"0.3\"/></ui:window-renderer>"
            "<test:layer-view name=\"a\" placement=\"overlay\" alignment-h=\"left\" alignment-v=\"top\" "
            "width=\"30\" height=\"20\" outer-border=\"L10 T10\"/>"
            "<test:layer-view name=\"b\" placement=\"overlay\" alignment-h=\"left\" alignment-v=\"top\" "
            "width=\"30\" height=\"20\" outer-border=\"L60 T40\"/>"
            "</ui:color-fill></ui:ui-event-bridge></editor>");
        auto* root = editor.find<kel::CView>("ui.root");
        auto* window = editor.find<kel::CWindowRenderer>("ui.root.window");
        ASSERT_NE(window, nullptr);
        double* record = root->area()->scaleRecord();
        record[0] = scale, record[1] = 1 / scale, record[2] = scale, record[3] = 1 / scale;
        root->area()->setScaleVariables(scale, scale);
        root->area()->setFixedWidth(120 * scale);
        root->area()->setFixedHeight(80 * scale);
        window->setBackingFactor(scale);
        display.setBackingScale(scale);
        ASSERT_EQ(kel::test::takeMessage(root->updateLayout()), "");
        ASSERT_EQ(kel::test::takeMessage(
                      window->createContentSurface(display, nullptr, kel::platform::CWindowKind::kMain)),
                  "");
        kel::CAttrMap parameters;
        parameters.findOrInsert(kel::CString("width"))->value.setDouble(120);
        parameters.findOrInsert(kel::CString("height"))->value.setDouble(80);
        const int copies = editor.shared()->prepareStats().copiesComputed;
        ASSERT_EQ(kel::test::takeMessage(window->runEvent(kel::CString("paint"), parameters)), "");
        EXPECT_EQ(editor.shared()->prepareStats().copiesComputed - copies, 1);

        // The reference: white, then the copy at both places.
        const int32_t w = window->contentSurface()->pixelWidth(), h = window->contentSurface()->pixelHeight();
        ASSERT_EQ(w, int32_t(std::lround(120 * scale)));
        kel::CLinearBitmap expected;
        kel::CError::destroy(expected.resize(w, h, true));
        kel::CColor white;
        white.buildLinearRamp(255, 255, 255);
        expected.fillRect(kel::CRasterRect{0, 0, w, h}, white, 255, 1.0);
        CPreparedImage direct;
        direct.setup(CLayerView::layer()->getScaledCopy(scale), &CLayerView::red(), true, 1.0);
        for (const auto* name : {"ui.root.a", "ui.root.b"}) {
            const int32_t* e = editor.view(name)->drawRects()[1]->effective;
            expected.drawPreparedImage(direct, e[0], e[1], kel::CRasterRect{0, 0, w, h});
        }
        const std::vector<uint8_t>& px = display.framebuffer(*window->contentSurface());
        int differing = 0;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                for (int k = 0; k < 3; ++k)
                    if (px[(size_t(y) * w + x) * 4 + k] != expected.pixelAt(x, y)[k] && differing++ < 3)
                        ADD_FAILURE() << x << "," << y << " channel " << k;
        EXPECT_EQ(differing, 0);
    }
    display.setBackingScale(1.0);
}

} // namespace

} // namespace preparestagetest
