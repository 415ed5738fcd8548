// The window drag frame: a press starts a drag from the window's position and the global
// pointer, each move puts the window at the start plus the pointer's movement, a release asks the
// window to stay on screen (with or without a drag); a frame in a window that is not draggable
// runs its press and release commands only. The error window copies its message.
#include "UI/Support/ViewTestSupport.h"

#include "Core/App/CClipboard.h"
#include "UI/Controls/CWinDrag.h"
#include "UI/Views/CWindowSharedData.h"

#include <string>
#include <vector>

namespace windragtest {

namespace {

using kel::CAttrMap;
using kel::CError;
using kel::CObject;
using kel::CString;
using kel::CView;

// The window and the sink write to this one list, which is how a test sees the order of events
// across the two objects. It outlives each test, so SetUp has to clear it.
std::vector<std::string>& dragLog() {
    static std::vector<std::string> lines;
    return lines;
}

// A probe window that writes down "constrain-window".
class CConstrainCountingWindow : public viewtest::CProbeWindow {
public:
    // The usual window events are registered first and the recording handler is set after them, so
    // that it is the one that answers. It only notes the call and moves nothing.
    static void registerTypeEvents(kel::CObjectTypeRecord& record) {
        kel::CWindowRenderer::registerTypeEvents(record);
        record.setEventHandler("constrain-window", [](CObject*) -> CError* {
            dragLog().push_back("constrain-window");
            return nullptr;
        });
    }
};

// Writes down the commands the frame runs on it.
class CDragSink : public CObject {
public:
    // The three handler names are the ones dragCommand puts into run-event. Returning null reports
    // success, so the frame carries on after each command.
    static void registerTypeEvents(kel::CObjectTypeRecord& record) {
        CObject::registerTypeEvents(record);
        record.setEventHandler("on-press", [](CObject*) -> CError* {
            dragLog().push_back("press");
            return nullptr;
        });
        record.setEventHandler("on-move", [](CObject*) -> CError* {
            dragLog().push_back("move");
            return nullptr;
        });
        record.setEventHandler("on-release", [](CObject*) -> CError* {
            dragLog().push_back("release");
            return nullptr;
        });
    }
};

void registerDragTypes() {
    // Registration lasts for the whole process while SetUp runs before every test, so a type that
    // is already known ends the function early.
    if (kel::CObjectTypeRegistry::findCreator(CString("test:constrain-counting-window"))) return;
    static const kel::CObjectCreatorEntry table[] = {
        {"test:constrain-counting-window", kel::createObjectOf<CConstrainCountingWindow>,
         CConstrainCountingWindow::registerTypeEvents},
        {"test:drag-sink", kel::createObjectOf<CDragSink>, CDragSink::registerTypeEvents},
        {"", nullptr, nullptr},
    };
    CError::destroy(kel::CObjectTypeRegistry::registerCreatorTable(table));
}

// The command is a child of the frame: when the frame gets the event, it runs the handler on the
// sink at "ui.sink".
std::string dragCommand(const char* event, const char* handler) {
    return std::string("<ui:view-command name=\"") + event + "\" on-event=\"" + event + "\" run-event=\"" +
           handler + "\" run-event-target=\"ui.sink\"/>";
}

class WinDragTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerDragTypes();
        dragLog().clear();
    }
    // Draggable is an attribute of the root view, not of the frame, so the frame has to look it up
    // from there. Each call replaces the previous editor and the pointers into it.
    void open(bool draggable) {
        editor = std::make_unique<viewtest::CEditor>();
        editor->buildOk(
            std::string(
                "<editor><ui:ui-event-bridge name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
                "<ui:dynamic-palette name=\"palette\"/><test:drag-sink name=\"sink\"/>"
                "<test:constrain-counting-window name=\"main-window\"/>"
                "<ui:view name=\"root\" is-root-view=\"true\" window=\"ui.main-window\" width=\"400\" "
                "height=\"300\" is-window-draggable=\"") +
            (draggable ? "true" : "false") + "\"><ui:window-drag name=\"frame\" height=\"20\">" +
            dragCommand("mouse-press", "on-press") + dragCommand("mouse-move", "on-move") +
            dragCommand("mouse-release", "on-release") +
            "</ui:window-drag></ui:view></ui:ui-event-bridge></editor>");
        frame = editor->find<kel::CWinDrag>("ui.root.frame");
        ASSERT_NE(frame, nullptr);
        window = editor->find<CObject>("ui.main-window");
        // "actual-x" and "actual-y" say where the window is, while a drag writes "x" and "y". The
        // latter stay unset here, so a test can tell an untouched window by an empty "x".
        ASSERT_EQ(editor->set(window, "actual-x", "300"), "");
        ASSERT_EQ(editor->set(window, "actual-y", "200"), "");
        dragLog().clear();
    }
    // The pointer position is stored before the event runs, because the event itself carries no
    // parameters and the frame reads the position from the shared input state. The result is the
    // error text, empty on success.
    std::string send(const char* event, double x, double y) {
        kel::CInputState& input = frame->getInputState();
        input.x = x;
        input.y = y;
        CAttrMap parameters;
        return kel::test::takeMessage(frame->runEvent(CString(event), parameters));
    }

    // The editor owns the frame and the window, so both pointers are valid only until the next
    // open().
    std::unique_ptr<viewtest::CEditor> editor;
    kel::CWinDrag* frame = nullptr;
    CObject* window = nullptr;
};

} // namespace

TEST_F(WinDragTest, ADragMovesTheWindowByThePointersMovement) {
    open(true);
    ASSERT_EQ(send("mouse-press", 100, 100), "");
    EXPECT_TRUE(frame->isDragging());
    ASSERT_EQ(send("mouse-move", 130, 90), "");
    // 300 + (130 - 100) = 330, and for y 200 + (90 - 100) = 190. Only the difference to the press
    // counts, not where in the frame it happened.
    EXPECT_EQ(window->getAttrDouble("x"), 330.0);
    EXPECT_EQ(window->getAttrDouble("y"), 190.0);
    ASSERT_EQ(send("mouse-release", 130, 90), "");
    EXPECT_FALSE(frame->isDragging());
    // The release command runs before the window is asked to stay on screen.
    EXPECT_EQ(dragLog(), (std::vector<std::string>{"press", "move", "release", "constrain-window"}));
}

TEST_F(WinDragTest, AReleaseWithoutADragStillConstrains) {
    open(true);
    // This move differs from the press position of the other tests, so a frame that wrongly took
    // it for a drag would set "x" and log "move".
    ASSERT_EQ(send("mouse-move", 130, 90), ""); // no press: no commands, no move
    EXPECT_EQ(window->getAttrString("x").isEmpty(), true);
    ASSERT_EQ(send("mouse-release", 130, 90), "");
    EXPECT_EQ(dragLog(), (std::vector<std::string>{"release", "constrain-window"}));
}

TEST_F(WinDragTest, AFrameThatIsNotDraggableNeverMoves) {
    open(false);
    ASSERT_EQ(send("mouse-press", 100, 100), "");
    EXPECT_FALSE(frame->isDragging());
    ASSERT_EQ(send("mouse-move", 130, 90), "");
    ASSERT_EQ(send("mouse-release", 130, 90), "");
    EXPECT_TRUE(window->getAttrString("x").isEmpty());
    // Press and release still run their commands, but there is no "move" and no
    // "constrain-window".
    EXPECT_EQ(dragLog(), (std::vector<std::string>{"press", "release"}));
}

TEST(WinErrorMessage, CopiesItsMessageEvenWhenEmpty) {
    viewtest::CEditor editor;
    for (const char* message : {"Disk full", ""}) {
        // The editor is used for both messages, so the old tree is destroyed and the pointer
        // cleared before the next build.
        if (editor.root) editor.root->destroy();
        editor.root = nullptr;
        editor.buildOk(viewtest::editorXml(
            std::string("<ui:win-error-message name=\"err\" title-message=\"") + message + "\"/>"));
        // The clipboard gets other text first. Otherwise the empty message could pass without
        // anything having been copied.
        kel::setClipboardText(CString("something else"));
        CAttrMap none;
        ASSERT_EQ(
            kel::test::takeMessage(editor.view("ui.root.err")->runEvent(CString("copy-to-clipboard"), none)),
            "");
        CString copied;
        kel::getClipboardText(copied);
        EXPECT_EQ(kel::test::text(copied), message);
    }
}

} // namespace windragtest
