// Widgets: touch events and their order, press looks, nine-slice geometry,
// clipping, list layout and selection, scrolling, and the scene-file readers.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <string>
#include <vector>

#include "engine/assets/SceneLoader.h"
#include "engine/base/Log.h"
#include "engine/input/Touch.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/SpriteFrameCache.h"
#include "engine/stage/Director.h"
#include "engine/stage/Scene.h"
#include "engine/ui/Button.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/ListView.h"
#include "engine/ui/UiReaders.h"

using namespace engine;
using namespace engine::ui;
using TE = Widget::TouchEventType;

namespace {

// One step is a sixtieth of a second, so step(60) plays one second and step(300) five.
constexpr float kFrame = 1.0f / 60;

// One drawn quad as the queue holds it.
struct Quad {
    // Built from two opposite corners, so a rotated quad would come out wrong here. The rotation
    // case below reads clip rectangles instead.
    Rect rect;             // design space (axis-aligned quads only)
    float u0, v0, u1, v1;  // v0 = top row
    // Null for plain colour fills such as a layout background or a scroll bar. Tests tell those
    // from image quads by this.
    Texture* texture;
};

// Turns the draw commands back into quads, in drawing order, so that tests can index them. Clip
// commands are skipped. It relies on the corner order bottom left, bottom right, top right, top
// left: v[0] and v[2] span the rectangle, v[3] holds the top-left texture point and v[1] the
// bottom-right one.
std::vector<Quad> quadsOf(const RenderQueue& q) {
    std::vector<Quad> out;
    for (const DrawCommand& c : q.commands()) {
        if (c.kind != DrawCommand::Kind::Triangles) continue;
        // Six indices make the two triangles of one quad. Fewer than six left over at the end are
        // ignored rather than read past the command's range.
        for (uint32_t i = 0; i + 6 <= c.indexCount; i += 6) {
            // The first index of each six must name corner 0, with the other three corners right
            // behind it in the vertex array. A change to how quads are indexed has to be followed
            // here.
            const Vertex* v = &q.vertices()[size_t(q.indices()[c.firstIndex + i])];
            out.push_back({Rect(v[0].x, v[0].y, v[2].x - v[0].x, v[2].y - v[0].y), v[3].u, v[3].v,
                           v[1].u, v[1].v, c.texture});
        }
    }
    return out;
}

// Compares with a tolerance because the values come out of float transforms. A failure is reported
// at these lines, not at the caller's, so `what` has to say which rectangle was meant.
void expectRectNear(const Rect& a, const Rect& b, const std::string& what) {
    EXPECT_NEAR(a.origin.x, b.origin.x, 1e-3) << what;
    EXPECT_NEAR(a.origin.y, b.origin.y, 1e-3) << what;
    EXPECT_NEAR(a.size.width, b.size.width, 1e-3) << what;
    EXPECT_NEAR(a.size.height, b.size.height, 1e-3) << what;
}

// The switch has no default label, so a compiler that checks enum switches can point out an
// enumerator added later. A value outside the enum falls through to "?".
const char* name(TE t) {
    switch (t) {
        case TE::BEGAN:
            return "began";
        case TE::MOVED:
            return "moved";
        case TE::ENDED:
            return "ended";
        case TE::CANCELED:
            return "canceled";
    }
    return "?";
}

// The director and the frame cache are singletons that outlive a test, so both are emptied before
// and after each one. Without that, frames or listeners from one test could answer in the next.
class WidgetsTest : public ::testing::Test {
protected:
    // The order matters: the atlas must exist before addFrame cuts frames from it, and the scene
    // must be running and stepped once before the test body sends touches or builds a queue.
    void SetUp() override {
        Director::getInstance()->reset();
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        // A 32 x 32 atlas with a few frames at known places.
        atlas = Texture::createWithPixels(32, 32, std::vector<uint8_t>(size_t(32) * 32 * 4, 255));
        addFrame("btn_n.png", Rect(0, 0, 20, 10));
        addFrame("btn_p.png", Rect(0, 10, 20, 10));
        addFrame("btn_d.png", Rect(0, 20, 20, 10));
        addFrame("big.png", Rect(0, 0, 30, 16));
        addFrame("box.png", Rect(4, 2, 10, 8));  // the hint box shape: 10 x 8
        addFrame("corner.png", Rect(20, 20, 12, 12));
        scene = Scene::create();
        Director::getInstance()->runWithScene(scene);
        step();
    }
    // Tests install log sinks that refer to one of their locals or to the fixture itself, so the
    // sink is replaced by an empty one before the next test runs.
    void TearDown() override {
        Director::getInstance()->reset();
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        setLogSink({});
    }
    // The rectangle is in atlas pixels counted from the top left: box.png at y 2, height 8, is
    // later found at v 2/32 to 10/32. The atlas must already be set.
    void addFrame(const std::string& n, Rect r) {
        SpriteFrameCache::getInstance()->addSpriteFrame(SpriteFrame::create(atlas, r), n);
    }
    // Returns the cache's own object. The tests compare these pointers, so a second frame cut from
    // the same rectangle would not count as equal.
    SpriteFrame* frame(const std::string& n) {
        return SpriteFrameCache::getInstance()->getSpriteFrameByName(n);
    }
    void step(int n = 1) {
        for (int i = 0; i < n; ++i) Director::getInstance()->step(kFrame);
    }
    EventDispatcher* touches() { return Director::getInstance()->getEventDispatcher(); }
    // Sends no move in between, so a widget hit by a tap logs two events, not three. Touch id 0 is
    // used throughout, which means a touch left down must be ended before the next tap.
    void tap(Vec2 p) {
        touches()->touchBegan(0, p);
        touches()->touchEnded(0, p);
    }
    // A drag in small steps, as a finger moves.
    void drag(Vec2 from, Vec2 to, int steps = 10, bool release = true) {
        // With release false the touch stays down, and the caller has to end or cancel it. This is
        // how tests look at the state in the middle of a drag.
        touches()->touchBegan(0, from);
        // Starts at 1 because the press already covers `from`, and the last move lands exactly on
        // `to`. With 4 steps over 20 units the finger moves at 5, 10, 15 and 20.
        for (int i = 1; i <= steps; ++i)
            touches()->touchMoved(0, from + (to - from) * (float(i) / steps));
        if (release) touches()->touchEnded(0, to);
    }
    // `pos` is the button's centre in the parent's space, and the frames make it 20 x 10. The
    // parent holds the button too, so a caller may drop the returned reference.
    Ref<Button> button(const std::string& n, Vec2 pos, Node* parent) {
        auto b =
            Button::create("btn_n.png", "btn_p.png", "btn_d.png", Widget::TextureResType::PLIST);
        b->setName(n);
        b->setPosition(pos);
        parent->addChild(b);
        return b;
    }
    // Records "name:event" for every touch event of `w`.
    void record(Widget* w, std::vector<std::string>& log) {
        // The log is held by reference and must outlive the widget's last event. The name is read
        // when the event comes, so renaming a widget changes later entries.
        w->addTouchEventListener(
            [&log](Widget* s, TE t) { log.push_back(s->getName() + ":" + name(t)); });
    }
    // Builds a queue without stepping, so no time passes and animations stand still. The quads are
    // copies and stay usable after the local queue is gone, though their texture pointers are
    // borrowed.
    std::vector<Quad> drawnQuads() {
        RenderQueue q;
        Director::getInstance()->buildQueue(q);
        return quadsOf(q);
    }

    Ref<Texture> atlas;
    Ref<Scene> scene;
};

// ---------------------------------------------------------------------------
// Button

TEST_F(WidgetsTest, ButtonReportsBeganMovedAndEndedOrCanceledByWhereItIsReleased) {
    // Button 20 x 10 centred at (100, 100): covers x 90..110, y 95..105.
    auto b = button("ok", Vec2(100, 100), scene);
    std::vector<std::string> log;
    int clicks = 0;
    record(b, log);
    // Counted apart from the touch log to show that a click goes with ENDED and not with CANCELED:
    // the count is 1 after the first release and still 1 after the slide-off.
    b->addClickEventListener([&](Widget*) { ++clicks; });

    touches()->touchBegan(0, Vec2(100, 100));
    EXPECT_TRUE(b->isHighlighted());
    EXPECT_EQ(b->getShownFrame(), frame("btn_p.png"));
    touches()->touchMoved(0, Vec2(105, 100));
    touches()->touchEnded(0, Vec2(105, 100));
    EXPECT_EQ(log, (std::vector<std::string>{"ok:began", "ok:moved", "ok:ended"}));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(b->getShownFrame(), frame("btn_n.png"));

    // Slid off: the look goes back to normal at once; the release outside cancels.
    log.clear();
    touches()->touchBegan(0, Vec2(100, 100));
    // x 200 is well past the right edge at 110, so the highlight has to drop on this move, before
    // the finger lifts.
    touches()->touchMoved(0, Vec2(200, 100));
    EXPECT_FALSE(b->isHighlighted());
    EXPECT_EQ(b->getShownFrame(), frame("btn_n.png"));
    touches()->touchEnded(0, Vec2(200, 100));
    EXPECT_EQ(log, (std::vector<std::string>{"ok:began", "ok:moved", "ok:canceled"}));
    EXPECT_EQ(clicks, 1);

    // Back inside before the release: ENDED after all.
    log.clear();
    drag(Vec2(100, 100), Vec2(200, 100), 1, false);
    // (101, 99) lies inside 90..110 by 95..105. The place of the release decides the outcome, not
    // the path taken to it.
    touches()->touchEnded(0, Vec2(101, 99));
    EXPECT_EQ(log.back(), "ok:ended");

    // A cancelled touch (the system took it) reports CANCELED.
    log.clear();
    touches()->touchBegan(0, Vec2(100, 100));
    // The point is inside the button, where a normal release would report ENDED, so the cancel
    // must win whatever the position.
    touches()->touchCancelled(0, Vec2(100, 100));
    EXPECT_EQ(log, (std::vector<std::string>{"ok:began", "ok:canceled"}));
}

TEST_F(WidgetsTest, ButtonThatCannotTakeTouchesLetsThemThrough) {
    // Under each button a plain listener that counts what reaches it.
    struct Case {
        const char* what;
        // A plain function pointer, which is why the lambdas in the table capture nothing and get
        // the button and its parent as arguments.
        void (*setUp)(Button* b, Node* holder);
    };
    const Case cases[] = {
        {"disabled", [](Button* b, Node*) { b->setEnabled(false); }},
        {"hidden", [](Button* b, Node*) { b->setVisible(false); }},
        {"hidden parent", [](Button*, Node* holder) { holder->setVisible(false); }},
        {"touch off", [](Button* b, Node*) { b->setTouchEnabled(false); }},
        {"listener removed by the dispatcher",
         [](Button* b, Node*) {
             // The button itself is not told to turn touches off here: it stays visible and
             // enabled but has no listener left to claim the touch.
             Director::getInstance()->getEventDispatcher()->removeEventListenersForTarget(b);
         }},
    };
    for (const Case& c : cases) {
        auto under = Node::create();
        // Covers the whole 854 x 480 area and sits at z -1, below the button, so it is asked only
        // after the button has had its chance.
        under->setContentSize(Size(854, 480));
        scene->addChild(under, -1);
        int below = 0;
        auto l = EventListenerTouchOneByOne::create();
        // Counts the touch and claims it, since the raised count is above zero. A count of 1 after
        // one tap therefore means the touch got through exactly once.
        l->onTouchBegan = [&below](Touch*, Event*) { return ++below > 0; };
        touches()->addEventListenerWithSceneGraphPriority(l, under);

        auto holder = Node::create();
        scene->addChild(holder);
        auto b = button("b", Vec2(100, 100), holder);
        std::vector<std::string> log;
        record(b, log);
        // Runs after the listeners are in place, so each case switches off a button that would
        // otherwise have answered.
        c.setUp(b, holder);
        tap(Vec2(100, 100));
        EXPECT_TRUE(log.empty()) << c.what;
        EXPECT_EQ(below, 1) << c.what;
        EXPECT_FALSE(b->isHighlighted()) << c.what;
        // Takes this round's button and its listening node away. Left in place, an older node
        // could claim the next round's tap and leave the new counter at 0.
        scene->removeAllChildren();
    }
}

TEST_F(WidgetsTest, DisabledButtonShowsItsDisabledImageAndWorksAgainWhenEnabled) {
    auto b = button("b", Vec2(100, 100), scene);
    // Disabling alone swaps the image. Enabling again must restore both the look and the touches,
    // which the tap below confirms.
    b->setEnabled(false);
    EXPECT_EQ(b->getShownFrame(), frame("btn_d.png"));
    b->setEnabled(true);
    EXPECT_EQ(b->getShownFrame(), frame("btn_n.png"));
    std::vector<std::string> log;
    record(b, log);
    tap(Vec2(100, 100));
    EXPECT_EQ(log.back(), "b:ended");

    // Without a disabled image the normal one stands in.
    b->loadTextureDisabled("");
    // Asks for the disabled look directly, without setEnabled, so the fallback is tested on the
    // picture alone.
    b->setBright(false);
    EXPECT_EQ(b->getShownFrame(), frame("btn_n.png"));
}

TEST_F(WidgetsTest, DisablingAPressedButtonCancelsThePress) {
    auto b = button("b", Vec2(100, 100), scene);
    std::vector<std::string> log;
    record(b, log);
    touches()->touchBegan(0, Vec2(100, 100));
    // CANCELED is sent from inside setEnabled while the finger is still down. The release that
    // follows must add nothing, hence exactly two entries in the log.
    b->setEnabled(false);
    touches()->touchEnded(0, Vec2(100, 100));
    EXPECT_EQ(log, (std::vector<std::string>{"b:began", "b:canceled"}));
}

TEST_F(WidgetsTest, ButtonImagesReloadAndTheSizeFollowsTheNormalImage) {
    auto b = button("b", Vec2(100, 100), scene);
    // Nobody set a size: 20 x 10 is that of btn_n.png. Layout code can rely on it as soon as the
    // button is created.
    EXPECT_EQ(b->getContentSize(), Size(20, 10));
    // The language switch: new artwork, same button.
    b->loadTextures("big.png", "big.png", "", Widget::TextureResType::PLIST);
    EXPECT_EQ(b->getContentSize(), Size(30, 16));
    EXPECT_EQ(b->getShownFrame(), frame("big.png"));
    touches()->touchBegan(0, Vec2(100, 100));
    // The pressed image was replaced along with the normal one. If the old btn_p.png were still
    // held, the press would bring it back.
    EXPECT_EQ(b->getShownFrame(), frame("big.png"));
    touches()->touchEnded(0, Vec2(100, 100));

    // A missing frame shows the marker and keeps the size; nine-slice keeps a set size.
    b->loadTextureNormal("no_such_frame.png", Widget::TextureResType::PLIST);
    EXPECT_EQ(b->getContentSize(), Size(30, 16));
    EXPECT_TRUE(b->getShownFrame()->getTexture()->isMissingMarker());
    // Nine-slice has to be on before the size is set, for then loading an image leaves the size
    // alone: 80 x 40 survives a 20 x 10 frame. Turning it off returns to the image's own size.
    b->setScale9Enabled(true);
    b->setContentSize(Size(80, 40));
    b->loadTextureNormal("btn_n.png", Widget::TextureResType::PLIST);
    EXPECT_EQ(b->getContentSize(), Size(80, 40));
    b->setScale9Enabled(false);
    EXPECT_EQ(b->getContentSize(), Size(20, 10));
}

TEST_F(WidgetsTest, PressedZoomScalesTheDrawnImageNotTheNode) {
    auto b = button("b", Vec2(100, 100), scene);
    b->setPressedActionEnabled(true);
    b->setZoomScale(0.5f);
    touches()->touchBegan(0, Vec2(100, 100));
    // Taken while the finger is down and without a step, so the zoom has to apply at once.
    auto q = drawnQuads();
    ASSERT_EQ(q.size(), 1u);
    // A zoom scale of 0.5 is added to 1: 20 x 10 becomes 30 x 15 around the centre (100, 100),
    // giving x 85..115 and y 92.5..107.5. The node's own scale stays 1, so code that reads or sets
    // it is not disturbed.
    expectRectNear(q[0].rect, Rect(85, 92.5f, 30, 15), "zoomed");
    EXPECT_EQ(b->getScale(), 1.0f);
    touches()->touchEnded(0, Vec2(100, 100));
    q = drawnQuads();
    ASSERT_EQ(q.size(), 1u);
    expectRectNear(q[0].rect, Rect(90, 95, 20, 10), "at rest");
}

// Checks that a widget survives its own callback. Each round removes the cell during a different
// event, and the remaining touches must then run through without reaching a destroyed button.
TEST_F(WidgetsTest, HandlerMayRemoveItsOwnButtonAtAnyEvent) {
    for (TE when : {TE::BEGAN, TE::MOVED, TE::ENDED, TE::CANCELED}) {
        // Inside a list cell, as the inventory has them: the handler removes the
        // whole cell from the list, which drops the last reference to the button.
        auto list = ListView::create();
        list->setContentSize(Size(100, 200));
        scene->addChild(list);
        {
            // The inner braces end the life of the local references to cell and button. After them
            // the list alone keeps both alive, so removeItem really lets go of the last one.
            auto cell = Layout::create();
            cell->setContentSize(Size(64, 63));
            auto b = button("b", Vec2(32, 31.5f), cell);
            list->pushBackCustomItem(cell);
            // Captures the list as a raw pointer. A counted reference would close a ring from list
            // to cell to button to handler and back, and none of them would ever be freed.
            b->addTouchEventListener([when, list = list.get()](Widget* s, TE t) {
                if (t == when)
                    list->removeItem(list->getIndex(static_cast<Widget*>(s->getParent())));
            });
            // Writes to the sender, so the button has to be alive for this call as well, even in
            // the round where the ENDED handler removes its cell.
            b->addClickEventListener([](Widget* s) { s->setName("clicked"); });
        }
        Vec2 at = list->getItem(0)->convertToWorldSpace(Vec2(32, 31.5f));
        // The button is 20 wide, so a finger 300 to the right is far outside and the release
        // cancels. In the other rounds it is released at the press point.
        Vec2 end = when == TE::CANCELED ? Vec2(at.x + 300, at.y) : at;
        touches()->touchBegan(0, at);
        // One unit to the side keeps the finger inside the button and produces the MOVED event
        // that the second round waits for.
        touches()->touchMoved(0, Vec2(at.x + 1, at.y));
        if (when == TE::CANCELED) touches()->touchMoved(0, end);
        touches()->touchEnded(0, end);
        EXPECT_TRUE(list->getItems().empty()) << name(when);
        // Runs one frame after the removal, so that anything still pointing at the removed cell
        // would show up here.
        step();
        tap(at);  // nothing left there to answer
        scene->removeAllChildren();
    }
}

// ---------------------------------------------------------------------------
// ImageView and nine-slice

TEST_F(WidgetsTest, NineSliceWithZeroWidthEdgesDrawsOnlyTheNonEmptySlices) {
    // The hint box: x = 1, y = 0, w = image width - 1, h = image height.
    auto box = ImageView::create("box.png", Widget::TextureResType::PLIST);
    box->setScale9Enabled(true);
    // On the 10 x 8 image this leaves 1 pixel on the left, 10 - 1 - 9 = 0 on the right, and 0 at
    // the top and bottom. Seven of the nine slices have no width or no height and must not be
    // drawn.
    box->setCapInsets(Rect(1, 0, 10 - 1, 8));
    // Anchored at its top left and placed at (0, 480), the box hangs from the top edge and covers
    // y 472..480.
    box->setAnchorPoint(Vec2(0, 1));
    box->setPosition(Vec2(0, 480));
    box->setContentSize(Size(854, 8));
    scene->addChild(box);

    auto q = drawnQuads();
    // The quads are indexed below, so a wrong count has to stop the test here.
    ASSERT_EQ(q.size(), 2u);
    // Left column: 1 px of the image, kept 1 unit wide.
    expectRectNear(q[0].rect, Rect(0, 472, 1, 8), "left column");
    EXPECT_FLOAT_EQ(q[0].u0, 4 / 32.0f);
    EXPECT_FLOAT_EQ(q[0].u1, 5 / 32.0f);
    EXPECT_FLOAT_EQ(q[0].v0, 2 / 32.0f);
    EXPECT_FLOAT_EQ(q[0].v1, 10 / 32.0f);
    // Centre: the other 9 px stretched over the rest of the width.
    expectRectNear(q[1].rect, Rect(1, 472, 853, 8), "centre");
    EXPECT_FLOAT_EQ(q[1].u0, 5 / 32.0f);
    EXPECT_FLOAT_EQ(q[1].u1, 14 / 32.0f);
    EXPECT_EQ(q[1].texture, atlas.get());
}

TEST_F(WidgetsTest, NineSliceKeepsCornersAndStretchesEdgesAndCentre) {
    // corner.png: 12 x 12 at (20, 20); caps 3 left, 4 right, 2 top, 5 bottom.
    auto v = ImageView::create("corner.png", Widget::TextureResType::PLIST);
    v->setScale9Enabled(true);
    // The rectangle is the stretchable centre in image pixels from the top left. The caps are what
    // it leaves over: left 3, right 12 - 3 - 5 = 4, top 2, bottom 12 - 2 - 5 = 5.
    v->setCapInsets(Rect(3, 2, 5, 5));
    v->setAnchorPoint(Vec2(0, 0));
    v->setContentSize(Size(40, 30));
    scene->addChild(v);
    auto q = drawnQuads();
    ASSERT_EQ(q.size(), 9u);
    // Row by row from the bottom, left to right.
    const float xs[4] = {0, 3, 36, 40}, ys[4] = {0, 5, 28, 30};
    // Texture edges in atlas pixels: u runs 20, 20 + 3, 20 + 3 + 5, 32. The positions run 0, 3, 40
    // - 4, 40 across and 0, 5, 30 - 2, 30 up. v falls while y rises because texture rows count
    // downwards.
    const float us[4] = {20, 23, 28, 32}, vs[4] = {32, 27, 22, 20};  // v: bottom row first
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            const Quad& s = q[size_t(row) * 3 + size_t(col)];
            std::string what = "slice " + std::to_string(row) + "," + std::to_string(col);
            expectRectNear(
                s.rect, Rect(xs[col], ys[row], xs[col + 1] - xs[col], ys[row + 1] - ys[row]), what);
            EXPECT_FLOAT_EQ(s.u0 * 32, us[col]) << what;
            EXPECT_FLOAT_EQ(s.u1 * 32, us[col + 1]) << what;
            // v1 is the lower edge of the slice, so it pairs with vs[row], and v0 with the next
            // entry up. The u pair needs no such swap.
            EXPECT_FLOAT_EQ(s.v1 * 32, vs[row]) << what;
            EXPECT_FLOAT_EQ(s.v0 * 32, vs[row + 1]) << what;
        }

    // Smaller than the two caps: they share the width, the centre column goes.
    v->setContentSize(Size(3.5f, 30));
    // The caps want 3 + 4 = 7 units and get 3.5, so both are halved to 1.5 and 2. The empty centre
    // column leaves 2 slices in each of 3 rows, and q[1] is now the right cap.
    q = drawnQuads();
    ASSERT_EQ(q.size(), 6u);
    expectRectNear(q[0].rect, Rect(0, 0, 1.5f, 5), "shrunk left cap");
    expectRectNear(q[1].rect, Rect(1.5f, 0, 2, 5), "shrunk right cap");
}

TEST_F(WidgetsTest, CapInsetsOutsideTheImageAreClampedAndLogged) {
    std::vector<std::string> lines;
    // The sink writes to a local vector, which limits it to this test. TearDown takes it out
    // again.
    setLogSink([&](LogLevel, const char*, const std::string& m) { lines.push_back(m); });
    auto v = ImageView::create("box.png", Widget::TextureResType::PLIST);
    v->setScale9Enabled(true);
    v->setCapInsets(Rect(1, 0, 10, 8));  // one pixel too wide
    // Exactly one message, logged by setCapInsets itself, before anything is drawn.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("box.png"), std::string::npos);
    // The centre starts at 1 and may reach 10 at most, so its width of 10 is cut to 9. The rule is
    // applied by a separate function that needs just the insets and the image size.
    EXPECT_EQ(effectiveCapInsets(v->getCapInsets(), v->getImageSize()), Rect(1, 0, 9, 8));
    // Zero means the middle third.
    EXPECT_EQ(effectiveCapInsets(Rect(), Size(12, 9)), Rect(4, 3, 4, 3));
}

TEST_F(WidgetsTest, ImageViewSizeFollowsTheImageUnlessNineSlice) {
    auto v = ImageView::create("box.png", Widget::TextureResType::PLIST);
    EXPECT_EQ(v->getContentSize(), Size(10, 8));
    v->loadTexture("big.png", Widget::TextureResType::PLIST);
    EXPECT_EQ(v->getContentSize(), Size(30, 16));
    v->setScale9Enabled(true);
    v->setContentSize(Size(100, 50));
    v->loadTexture("box.png", Widget::TextureResType::PLIST);
    EXPECT_EQ(v->getContentSize(), Size(100, 50));
    // A missing file shows the marker at the size it had.
    v->setScale9Enabled(false);
    // With nine-slice off a size can still be set, but it lasts only until the next image that is
    // found. A missing one leaves 70 x 20, so a broken path does not collapse the layout around
    // it.
    v->setContentSize(Size(70, 20));
    v->loadTexture("no/such/image.png");
    ASSERT_NE(v->getSpriteFrame(), nullptr);
    EXPECT_TRUE(v->getSpriteFrame()->getTexture()->isMissingMarker());
    EXPECT_EQ(v->getContentSize(), Size(70, 20));
    // An image takes no touches unless told to. The list test further down depends on this when it
    // selects an item through the list.
    EXPECT_FALSE(v->isTouchEnabled());
}

// ---------------------------------------------------------------------------
// Layout

TEST_F(WidgetsTest, ClippingLayoutWrapsItsChildrenInAClipRect) {
    auto outer = Layout::create();
    outer->setContentSize(Size(200, 100));
    outer->setPosition(Vec2(10, 20));
    // Clip rectangles are in design space, so the scale counts: 200 x 100 at (10, 20) becomes 400
    // x 200. With a scale of 1 a clip built from the local size would pass unnoticed.
    outer->setScale(2);
    outer->setClippingEnabled(true);
    outer->setBackGroundColorType(Layout::BackGroundColorType::SOLID);
    outer->setBackGroundColor(Color3B{10, 20, 30});
    scene->addChild(outer);
    auto inner = Layout::create();
    inner->setContentSize(Size(50, 50));
    inner->setPosition(Vec2(180, 0));  // sticks out of the outer layout
    inner->setClippingEnabled(true);
    outer->addChild(inner);
    inner->addChild(ImageView::create("box.png", Widget::TextureResType::PLIST));

    RenderQueue q;
    Director::getInstance()->buildQueue(q);
    std::vector<DrawCommand::Kind> kinds;
    for (auto& c : q.commands()) kinds.push_back(c.kind);
    using K = DrawCommand::Kind;
    // Each PushClip needs its PopClip after the children, in nested order. The first Triangles is
    // the outer background, already inside its own clip, and the second is the image. Later lines
    // index these commands, so a wrong sequence stops the test.
    ASSERT_EQ(kinds, (std::vector<K>{K::PushClip, K::Triangles, K::PushClip, K::Triangles,
                                     K::PopClip, K::PopClip}));
    // The layout's origin is its lower-left corner, so position (10, 20) is also the origin of the
    // clip.
    expectRectNear(q.commands()[0].clip, Rect(10, 20, 400, 200), "outer clip");
    // The inner clip is cut to the outer one.
    expectRectNear(q.commands()[2].clip, Rect(370, 20, 40, 100), "nested clip");
    EXPECT_EQ(q.commands()[1].texture, nullptr);  // the background
    EXPECT_EQ(q.vertices()[0].color, (Color4B{10, 20, 30, 255}));

    // A rotated layout clips to its bounding box.
    outer->setScale(1);
    // Turns clockwise around the corner at (10, 20): the 200 long side now points down and the 100
    // side to the right, so the box covers x 10..110 and y -180..20.
    outer->setRotation(90);
    // The same queue is filled again, and command 0 must be the new clip, so buildQueue may not
    // append to what was there before.
    Director::getInstance()->buildQueue(q);
    expectRectNear(q.commands()[0].clip, Rect(10, -180, 100, 200), "rotated clip");
}

TEST_F(WidgetsTest, WidgetClippedAwayByALayoutTakesNoTouch) {
    auto panel = Layout::create();
    panel->setContentSize(Size(100, 100));
    panel->setClippingEnabled(true);
    scene->addChild(panel);
    auto b = button("b", Vec2(100, 50), panel);  // right half sticks out: x 90..110
    std::vector<std::string> log;
    record(b, log);
    tap(Vec2(105, 50));
    EXPECT_TRUE(log.empty());
    // x 95 lies both in the button and in the panel's 0..100. The first tap at 105 was on the
    // button but outside the panel, so the visible part alone takes touches.
    tap(Vec2(95, 50));
    EXPECT_EQ(log.back(), "b:ended");
    // Without clipping the part outside is live.
    panel->setClippingEnabled(false);
    log.clear();
    tap(Vec2(105, 50));
    EXPECT_EQ(log.back(), "b:ended");
}

// ---------------------------------------------------------------------------
// ListView

class ListTest : public WidgetsTest {
protected:
    // A vertical 100 x 200 list at (50, 100) holding buttons b0..b(n-1), each 20 x 10.
    Ref<ListView> makeList(int n, float margin = 0) {
        // The list covers x 50..150 and y 100..300 in the scene. Without a margin n items need 10
        // * n units, so up to 20 fit and 30 leave 100 to scroll, starting at y -100 with the top
        // showing.
        auto list = ListView::create();
        list->setContentSize(Size(100, 200));
        list->setPosition(Vec2(50, 100));
        list->setItemsMargin(margin);
        scene->addChild(list);
        for (int i = 0; i < n; ++i) {
            // Unlike the fixture's button helper, this sets no position, since the list places its
            // items. Items align left by default, so the buttons cover x 50..70 and the rest is
            // the list's own area.
            auto b = Button::create("btn_n.png", "btn_p.png", "", Widget::TextureResType::PLIST);
            b->setName("b" + std::to_string(i));
            list->pushBackCustomItem(b);
        }
        return list;
    }
    std::vector<std::string> itemNames(ListView* l) {
        std::vector<std::string> out;
        for (auto& w : l->getItems()) out.push_back(w->getName());
        return out;
    }
    void recordList(ListView* l, std::vector<std::string>& log) {
        // The index is read from the list inside the callback, so it must already be set when the
        // event goes out.
        l->addEventListener([&log](ListView* s, ListView::EventType t) {
            log.push_back(
                std::string(t == ListView::EventType::ON_SELECTED_ITEM_START ? "start:" : "end:") +
                std::to_string(s->getCurSelectedIndex()));
        });
    }
    // Goes through the node's transform, so anchor and scroll position are taken into account. The
    // result is a fixed point: once the list scrolls, another item may lie there.
    Vec2 centreOf(Node* n) {
        return n->convertToWorldSpace(
            Vec2(n->getContentSize().width / 2, n->getContentSize().height / 2));
    }
};

TEST_F(ListTest, VerticalItemsStackFromTheTopWithTheMarginBetween) {
    auto list = makeList(3, 5);
    // Mixed anchors: the item's box is placed, wherever its anchor is.
    list->getItem(1)->setAnchorPoint(Vec2(0, 1));
    // Lays the items out after the anchor was changed behind the list's back. The numbers below
    // show that the new anchor has been taken up.
    list->doLayout();
    EXPECT_EQ(list->getInnerContainerSize(), Size(100, 200));
    // Boxes from the top with margin 5 are 190..200, 175..185 and 160..170. Items 0 and 2 report
    // their centres, 195 and 165. Item 1 is anchored at its top left and reports (0, 185) for the
    // same kind of box.
    EXPECT_EQ(list->getItem(0)->getPosition(), Vec2(10, 195));
    EXPECT_EQ(list->getItem(1)->getPosition(), Vec2(0, 185));
    EXPECT_EQ(list->getItem(2)->getPosition(), Vec2(10, 165));

    list->setGravity(ListView::Gravity::CENTER_HORIZONTAL);
    // Half of the 100 wide list. RIGHT below gives 100 - 10 = 90, again for the centre of a 20
    // wide item. Neither change needs a doLayout call.
    EXPECT_EQ(list->getItem(0)->getPosition(), Vec2(50, 195));
    list->setGravity(ListView::Gravity::RIGHT);
    EXPECT_EQ(list->getItem(0)->getPosition(), Vec2(90, 195));

    // Resized after the items went in: laid out again from the new top.
    list->setContentSize(Size(60, 120));
    // The gravity is still RIGHT, so x is 60 - 10 = 50. The top is now 120, and item 2 sits at 120
    // - 2 * 15 - 5 = 85.
    EXPECT_EQ(list->getItem(0)->getPosition(), Vec2(50, 115));
    EXPECT_EQ(list->getItem(2)->getPosition(), Vec2(50, 85));
}

TEST_F(ListTest, HorizontalItemsRunLeftToRightAndTheContainerGrowsToFit) {
    auto list = ListView::create();
    list->setDirection(ScrollView::Direction::HORIZONTAL);
    list->setContentSize(Size(50, 80));
    list->setItemsMargin(10);
    scene->addChild(list);
    for (int i = 0; i < 3; ++i) {
        auto b = Button::create("btn_n.png", "", "", Widget::TextureResType::PLIST);
        b->setScale(0.78f);  // scale plays no part in the layout
        list->pushBackCustomItem(b);
    }
    // Three items of 20 and two margins of 10 make 80, more than the 50 wide view, so the
    // container grows along the scroll direction. Across it, the container keeps the view's
    // height.
    EXPECT_EQ(list->getInnerContainerSize(), Size(80, 80));
    // Default gravity centres them vertically.
    EXPECT_EQ(list->getItem(0)->getPosition(), Vec2(10, 40));
    EXPECT_EQ(list->getItem(1)->getPosition(), Vec2(40, 40));
    EXPECT_EQ(list->getItem(2)->getPosition(), Vec2(70, 40));
    list->setGravity(ListView::Gravity::BOTTOM);
    EXPECT_EQ(list->getItem(0)->getPosition(), Vec2(10, 5));
}

TEST_F(ListTest, InsertRemoveAndIndicesKeepTheLayoutInStep) {
    auto list = makeList(3);
    auto extra = Button::create("big.png", "", "", Widget::TextureResType::PLIST);
    extra->setName("x");
    list->insertCustomItem(extra, 2);
    EXPECT_EQ(itemNames(list), (std::vector<std::string>{"b0", "b1", "x", "b2"}));
    EXPECT_EQ(list->getIndex(extra), 2);
    // Two 10 high buttons lie above, then comes half of the 16 high image: 172. The last button
    // follows at 200 - 36 - 5 = 159.
    EXPECT_EQ(extra->getPositionY(), 200 - 20 - 8);
    EXPECT_EQ(list->getItem(3)->getPositionY(), 200 - 36 - 5);

    list->insertCustomItem(Button::create(), 99);  // past the end: appended
    list->insertCustomItem(Button::create(), -3);  // before the start: first
    // Three buttons, the extra one and the two unnamed ones. Index 1 is b0 because -3 went to the
    // front. The removals below take away just those two unnamed buttons, so 99 must have removed
    // nothing.
    EXPECT_EQ(list->getItems().size(), 6u);
    EXPECT_EQ(list->getItem(1)->getName(), "b0");

    list->removeItem(0);
    list->removeItem(99);  // nothing there
    list->removeLastItem();
    EXPECT_EQ(itemNames(list), (std::vector<std::string>{"b0", "b1", "x", "b2"}));

    // However an item leaves, the list follows.
    extra->removeFromParent();
    // The item was taken out through the node, not through the list, and the gap closes without a
    // step. The local reference keeps `extra` alive, so asking for its index below is valid and
    // gives -1.
    EXPECT_EQ(itemNames(list), (std::vector<std::string>{"b0", "b1", "b2"}));
    EXPECT_EQ(list->getItem(2)->getPositionY(), 200 - 20 - 5);
    EXPECT_EQ(list->getIndex(extra), -1);
    EXPECT_EQ(list->getItem(3), nullptr);
    EXPECT_EQ(list->getChildByName("b1"), list->getItem(1));

    // An item resized after the fact is laid out again before drawing.
    list->getItem(0)->setContentSize(Size(20, 30));
    // A changed item size is picked up during the frame step, not inside setContentSize, so a
    // position read before the step may be out of date.
    step();
    EXPECT_EQ(list->getItem(1)->getPositionY(), 200 - 30 - 5);

    list->removeAllItems();
    EXPECT_TRUE(list->getItems().empty());
    // The items are also children of the inner container, and both sides have to be empty. One
    // cleared without the other would leave undrawn or unlisted buttons.
    EXPECT_EQ(list->getInnerContainer()->getChildrenCount(), 0u);
}

TEST_F(ListTest, SelectionStartAndEndCarryTheIndexAndEndComesBeforeTheButton) {
    auto list = makeList(3, 5);
    std::vector<std::string> log;
    recordList(list, log);
    // List and buttons write to one log, which is what makes the order between them visible.
    for (auto& item : list->getItems()) record(item, log);

    Vec2 b1 = centreOf(list->getItem(1));
    tap(b1);
    // The list speaks first on both press and release, so a button's ENDED handler can already ask
    // the list for the selected index.
    EXPECT_EQ(log, (std::vector<std::string>{"start:1", "b1:began", "end:1", "b1:ended"}));
    EXPECT_EQ(list->getCurSelectedIndex(), 1);

    // Released off the item: the button cancels and the list reports no end.
    log.clear();
    Vec2 b2 = centreOf(list->getItem(2));
    touches()->touchBegan(0, b2);
    // The button reaches 10 to each side of its centre, so 30 is off the item yet still inside the
    // list. No move was sent, and the release point alone cancels the press.
    touches()->touchEnded(0, Vec2(b2.x + 30, b2.y));
    EXPECT_EQ(log, (std::vector<std::string>{"start:2", "b2:began", "b2:canceled"}));
}

TEST_F(ListTest, TouchOnAnItemThatTakesNoTouchesSelectsItThroughTheList) {
    // The hint list holds a plain image.
    auto list = ListView::create();
    list->setContentSize(Size(100, 100));
    scene->addChild(list);
    // A margin of -1 lets neighbours overlap by one unit: the first image covers y 84..100 and the
    // second 69..85.
    list->setItemsMargin(-1);
    auto img = ImageView::create("big.png", Widget::TextureResType::PLIST);
    img->setAnchorPoint(Vec2(0, 1));
    list->pushBackCustomItem(img);
    list->pushBackCustomItem(ImageView::create("big.png", Widget::TextureResType::PLIST));
    std::vector<std::string> log;
    recordList(list, log);
    // Comes to y 77, the middle of the second image, clear of the overlap.
    tap(Vec2(15, 100 - 16 - 15 + 8));  // on the second image
    EXPECT_EQ(log, (std::vector<std::string>{"start:1", "end:1"}));
    log.clear();
    // Images are 30 wide, so x 80 hits the list but no item, and a press there starts no
    // selection.
    tap(Vec2(80, 20));  // the list's empty part
    EXPECT_TRUE(log.empty());

    // Once the list scrolled, coming back onto the same item ends no selection.
    for (int i = 0; i < 6; ++i)
        list->pushBackCustomItem(ImageView::create("big.png", Widget::TextureResType::PLIST));
    // Without inertia the content stays where the finger left it. Eight images with seven overlaps
    // are 8 * 16 - 7 = 121 high in a view of 100, enough to scroll by 21.
    list->setInertiaScrollEnabled(false);
    drag(Vec2(15, 77), Vec2(15, 97), 4, false);
    EXPECT_TRUE(list->isScrolling());
    // Goes back in steps of 5 from 97 to 77, the point of the press. The finger and the item are
    // where they began, but the drag has already cost the selection its end event.
    for (int i = 1; i <= 4; ++i) touches()->touchMoved(0, Vec2(15, 97 - 5.0f * i));
    touches()->touchEnded(0, Vec2(15, 77));
    EXPECT_EQ(log, (std::vector<std::string>{"start:1"}));
}

TEST_F(ListTest, DragThatScrollsCancelsTheButtonAndEndsNoSelection) {
    auto list = makeList(30);  // 300 high in a 200 view
    list->setInertiaScrollEnabled(false);
    std::vector<std::string> log;
    recordList(list, log);
    std::vector<ScrollView::EventType> scrolls;
    list->addScrollEventListener([&](ScrollView*, ScrollView::EventType t) {
        // SCROLLING comes a varying number of times depending on the moves, so only the start and
        // end of a scroll are kept.
        if (t != ScrollView::EventType::SCROLLING) scrolls.push_back(t);
    });
    Widget* b3 = list->getItem(3);
    record(b3, log);
    Vec2 at = centreOf(b3);

    // A small wobble stays a tap.
    drag(at, Vec2(at.x, at.y + ListView::kScrollThreshold / 2), 2);
    EXPECT_EQ(log.back(), "b3:ended");
    // Below the threshold the content does not move at all. -100 is the top: 200 of view less 300
    // of content.
    EXPECT_EQ(list->getInnerContainerPosition(), Vec2(0, -100));

    log.clear();
    drag(at, Vec2(at.x, at.y + 40), 8, false);
    EXPECT_TRUE(list->isScrolling());
    // The button reports CANCELED as soon as the list takes over.
    EXPECT_EQ(log, (std::vector<std::string>{"start:3", "b3:began", "b3:moved", "b3:canceled"}));
    EXPECT_FALSE(b3->isHighlighted());
    // The content has followed the whole 40 units, including the part travelled before the
    // threshold was passed.
    EXPECT_EQ(list->getInnerContainerPosition(), Vec2(0, -60));
    touches()->touchEnded(0, Vec2(at.x, at.y + 40));
    // The button already had its CANCELED when the list took over, so the release must not report
    // a second ending.
    EXPECT_EQ(log.size(), 4u);  // no end, no ENDED
    EXPECT_FALSE(list->isScrolling());
    // One pair for one scroll. The wobble earlier on added nothing, so a tap causes no scroll
    // events.
    EXPECT_EQ(scrolls,
              (std::vector<ScrollView::EventType>{ScrollView::EventType::SCROLLING_BEGAN,
                                                  ScrollView::EventType::SCROLLING_ENDED}));

    // Dragging past the end stops at the bound.
    drag(at, Vec2(at.x, at.y + 500));
    EXPECT_EQ(list->getInnerContainerPosition(), Vec2(0, 0));
    // Bounce is off, so the container stays within -100..0 however far the finger goes. `at` may
    // now lie over another button, which does not matter to this check.
    drag(at, Vec2(at.x, at.y - 900));
    EXPECT_EQ(list->getInnerContainerPosition(), Vec2(0, -100));
}

TEST_F(ListTest, ListThatCannotScrollLeavesDragsToTheButtons) {
    auto list = makeList(3);  // fits
    std::vector<std::string> log;
    Widget* b0 = list->getItem(0);
    record(b0, log);
    Vec2 at = centreOf(b0);
    touches()->touchBegan(0, at);
    // The button reaches 10 sideways and 5 up from its centre, so +9 and +4 are still inside. The
    // content fits the view, so the list has no reason to take the touch away.
    touches()->touchMoved(0, Vec2(at.x + 9, at.y));  // off sideways, still on it
    touches()->touchMoved(0, Vec2(at.x + 9, at.y + 4));
    touches()->touchEnded(0, Vec2(at.x + 9, at.y + 4));
    EXPECT_EQ(log.back(), "b0:ended");
    EXPECT_FALSE(list->isScrolling());
}

TEST_F(ListTest, ListWithTouchOffNeitherScrollsNorSelects) {
    auto list = makeList(30);
    std::vector<std::string> log;
    recordList(list, log);
    Widget* b0 = list->getItem(0);
    Vec2 at = centreOf(b0);
    Vec2 before = list->getInnerContainerPosition();

    // Turning touches off on the list also ends selection through its items: the tap on b0 below
    // reaches a button, yet the list logs nothing.
    list->setTouchEnabled(false);
    EXPECT_FALSE(list->isTouchEnabled());
    tap(at);
    drag(at, Vec2(at.x, at.y + 60));
    // Starts at x 140, away from the buttons at 50..70, so the list itself would have to take this
    // drag.
    drag(Vec2(140, 110), Vec2(140, 170));  // on the list's own area
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(list->getInnerContainerPosition(), before);

    // The drawer's way: listeners removed through the dispatcher, then touch on again.
    list->setTouchEnabled(true);
    touches()->removeEventListenersForTarget(list);
    // The answer has to follow the dispatcher. If the list went on reporting true,
    // setTouchEnabled(true) could take itself for done and never register the listeners again.
    EXPECT_FALSE(list->isTouchEnabled());
    tap(at);
    EXPECT_TRUE(log.empty());
    list->setTouchEnabled(true);
    EXPECT_TRUE(list->isTouchEnabled());
    tap(at);
    EXPECT_EQ(log, (std::vector<std::string>{"start:0", "end:0"}));

    // Listeners removed in the middle of a drag (the panel sliding out): the drag ends.
    drag(at, Vec2(at.x, at.y - 40), 8, false);
    // The list is at its top and cannot move further this way, yet it counts as scrolling: the
    // state belongs to the drag, not to a change of position.
    EXPECT_TRUE(list->isScrolling());
    touches()->removeEventListenersForTarget(list);
    // The list no longer hears this release, so the end of the drag has to come from the removal
    // of its listeners.
    touches()->touchEnded(0, Vec2(at.x, at.y - 40));
    EXPECT_FALSE(list->isScrolling());
}

TEST_F(ListTest, FlingCoastsToRestAndBounceSpringsBack) {
    auto list = makeList(30);
    // Inside the list but right of the buttons, so the list gets the touch directly.
    Vec2 at(100, 150);
    // A quick flick: the content keeps going after the finger lifts.
    touches()->touchBegan(0, at);
    for (int i = 1; i <= 3; ++i) {
        touches()->touchMoved(0, Vec2(at.x, at.y + 10.0f * i));
        // A frame after each move gives the flick a speed: 10 units a frame, about 600 a second.
        // Moves with no time between them would leave nothing to measure.
        step();
    }
    touches()->touchEnded(0, Vec2(at.x, at.y + 30));
    float released = list->getInnerContainerPosition().y;
    EXPECT_TRUE(list->isScrolling());
    step(5);
    EXPECT_GT(list->getInnerContainerPosition().y, released);
    step(300);
    EXPECT_FALSE(list->isScrolling());
    // The coasting has to stop inside the bounds -100..0. Where exactly depends on the slowdown,
    // so just the range is checked.
    EXPECT_GE(list->getInnerContainerPosition().y, -100);
    EXPECT_LE(list->getInnerContainerPosition().y, 0);

    // Pulled past the top with bounce on: comes back to the bound.
    list->setBounceEnabled(true);
    // Leaves the spring as the one thing that can move the content after the release.
    list->setInertiaScrollEnabled(false);
    list->jumpToTop();
    drag(at, Vec2(at.x, at.y - 60));
    EXPECT_LT(list->getInnerContainerPosition().y, -100);
    // The finger is up, but the list counts as scrolling until the spring has finished.
    EXPECT_TRUE(list->isScrolling());
    step(120);
    EXPECT_FALSE(list->isScrolling());
    // Compared exactly, not nearly: the last step of the spring must set the bound itself, or a
    // small remainder would stay behind.
    EXPECT_EQ(list->getInnerContainerPosition().y, -100);
}

// ---------------------------------------------------------------------------
// ScrollView

TEST_F(WidgetsTest, JumpToPercentPlacesTheInnerContainer) {
    auto sv = ScrollView::create();
    sv->setDirection(ScrollView::Direction::BOTH);
    sv->setContentSize(Size(200, 100));
    sv->setInnerContainerSize(Size(600, 400));
    scene->addChild(sv);
    // Starts at the top-left corner.
    EXPECT_EQ(sv->getInnerContainerPosition(), Vec2(0, -300));

    struct Case {
        float percent, x, y;
    };
    // Zero percent is the left and the top. The container can travel 400 sideways and 300 up, so
    // 30 percent gives x -120 and y -300 + 90 = -210. Percentages below 0 or above 100 are clamped
    // to the ends.
    for (Case c : {Case{0, 0, -300}, Case{30, -120, -210}, Case{100, -400, 0}, Case{-10, 0, -300},
                   Case{150, -400, 0}}) {
        sv->jumpToPercentHorizontal(c.percent);
        sv->jumpToPercentVertical(c.percent);
        EXPECT_FLOAT_EQ(sv->getInnerContainerPosition().x, c.x) << c.percent;
        EXPECT_FLOAT_EQ(sv->getInnerContainerPosition().y, c.y) << c.percent;
    }
    sv->jumpToPercentHorizontal(30);
    EXPECT_FLOAT_EQ(sv->getScrolledPercentHorizontal(), 30);
    sv->jumpToTop();
    sv->jumpToRight();
    // Each jump moves one axis and leaves the other alone, so two of them together reach a corner.
    EXPECT_EQ(sv->getInnerContainerPosition(), Vec2(-400, -300));
    sv->jumpToBottom();
    sv->jumpToLeft();
    EXPECT_EQ(sv->getInnerContainerPosition(), Vec2(0, 0));

    // Resizing keeps the top-left where it is; the container never gets smaller than the view.
    sv->jumpToPercentVertical(50);  // y -150: the content's top is 150 above the view's
    sv->setInnerContainerSize(Size(600, 500));
    // The content's top was at -150 + 400 = 250. To stay there with a height of 500 the container
    // has to move to 250 - 500 = -250.
    EXPECT_EQ(sv->getInnerContainerPosition(), Vec2(0, -250));
    sv->setContentSize(Size(200, 150));
    // The view's top rises by 50 and the content's top goes with it: 300 - 500 = -200, still 150
    // above the view.
    EXPECT_EQ(sv->getInnerContainerPosition(), Vec2(0, -200));
    sv->setInnerContainerSize(Size(10, 10));
    // 10 x 10 is raised to the view's size on both axes, which leaves nothing to scroll, so the
    // position returns to (0, 0).
    EXPECT_EQ(sv->getInnerContainerSize(), Size(200, 150));
    EXPECT_EQ(sv->getInnerContainerPosition(), Vec2(0, 0));
}

TEST_F(WidgetsTest, ScrollViewKeepsItsChildrenInTheInnerContainer) {
    auto sv = ScrollView::create();
    sv->setDirection(ScrollView::Direction::HORIZONTAL);
    sv->setContentSize(Size(100, 50));
    sv->setInnerContainerSize(Size(300, 50));
    scene->addChild(sv);
    auto b = button("tes0", Vec2(150, 25), sv);
    // addChild on the scroll view hands the child to the inner container. Lookup, count and
    // removal by way of the scroll view must go there too, or callers would not find what they
    // added.
    EXPECT_EQ(b->getParent(), sv->getInnerContainer());
    EXPECT_EQ(sv->getChildByName("tes0"), b.get());
    EXPECT_EQ(sv->getChildrenCount(), 1u);
    // Scrolled out of view: clipped, so not touchable; scrolled in: it is.
    std::vector<std::string> log;
    record(b, log);
    tap(Vec2(150, 25));
    EXPECT_TRUE(log.empty());
    // Half of the 300 - 100 = 200 units of travel.
    sv->jumpToPercentHorizontal(50);  // x -100: the button now at 50
    tap(Vec2(50, 25));
    EXPECT_EQ(log.back(), "tes0:ended");
    sv->removeChild(b);
    EXPECT_EQ(sv->getChildrenCount(), 0u);
}

TEST_F(WidgetsTest, ScrollBarShowsWhileScrollingWhenEnabled) {
    auto sv = ScrollView::create();
    sv->setContentSize(Size(100, 100));
    sv->setInnerContainerSize(Size(100, 400));
    sv->setInertiaScrollEnabled(false);
    scene->addChild(sv);
    // The scroll view here draws no image and no background, so an untextured quad can only be its
    // scroll bar.
    auto solidQuads = [&] {
        int n = 0;
        for (auto& q : drawnQuads()) n += q.texture == nullptr;
        return n;
    };
    drag(Vec2(50, 50), Vec2(50, 90), 4, false);
    EXPECT_EQ(solidQuads(), 1);
    touches()->touchEnded(0, Vec2(50, 90));
    // One second after the release, long enough for the bar to fade. A fully faded bar must not be
    // drawn at all, not even transparent.
    step(60);
    EXPECT_EQ(solidQuads(), 0);  // faded out
    sv->setScrollBarEnabled(false);
    drag(Vec2(50, 50), Vec2(50, 90), 4, false);
    EXPECT_EQ(solidQuads(), 0);
    // Lifts the finger, so that no touch is still down when the test ends.
    touches()->touchEnded(0, Vec2(50, 90));
}

// ---------------------------------------------------------------------------
// Scene-file readers

class ReadersTest : public WidgetsTest {
protected:
    void SetUp() override {
        // The base set-up comes first, as it resets the director and the frame cache. The sink
        // then collects every message of a test, and an empty `lines` means the file was read
        // without complaint.
        WidgetsTest::SetUp();
        registerUiReaders();
        setLogSink([this](LogLevel, const char*, const std::string& m) { lines.push_back(m); });
    }
    // Wraps the nodes in the root element the loader expects. The name given here is not a file to
    // open: it is the text that log messages must carry.
    Ref<Node> load(const std::string& body) {
        return SceneLoader::createNodeFromString("<scene version=\"1\">" + body + "</scene>",
                                                 "test.csb");
    }
    std::vector<std::string> lines;
};

TEST_F(ReadersTest, ListViewChildrenInTheFileBecomeItsItemsInOrder) {
    auto root = load(R"(
      <node name="root">
        <node type="ListView" name="shu" width="100" height="60" direction="vertical"
              itemsMargin="4" gravity="centerHorizontal" scrollBar="false" bounce="true">
          <node type="Button" name="tes0" normal="btn_n.png" pressed="btn_p.png" resType="frame"/>
          <node type="ImageView" name="pic" image="box.png" resType="frame"
                anchorX="0" anchorY="1"/>
        </node>
      </node>)");
    ASSERT_TRUE(root);
    auto* list = dynamic_cast<ListView*>(root->getChildByName("shu"));
    ASSERT_NE(list, nullptr);
    // The message is put together only when the check fails, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(lines.empty()) << lines.front();
    ASSERT_EQ(list->getItems().size(), 2u);
    EXPECT_EQ(list->getItem(0)->getName(), "tes0");
    EXPECT_EQ(list->getItem(1)->getName(), "pic");
    EXPECT_FALSE(list->isScrollBarEnabled());
    EXPECT_TRUE(list->isBounceEnabled());
    // The first button is centred at (50, 60 - 5). The image's box starts at 60 - 10 - 4 = 46, and
    // with its anchor at the top left x is (100 - 10) / 2 = 45.
    EXPECT_EQ(list->getItem(0)->getPosition(), Vec2(50, 55));
    EXPECT_EQ(list->getItem(1)->getPosition(), Vec2(45, 46));
    auto* b = dynamic_cast<Button*>(list->getItem(0));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->getShownFrame(), frame("btn_n.png"));
    EXPECT_TRUE(b->isTouchEnabled());

    // And it works as a list: inserting at 1 puts the new button between.
    list->insertCustomItem(Button::create("btn_n.png", "", "", Widget::TextureResType::PLIST), 1);
    // Children read from the file and items added by code share one order, so the inserted button
    // pushes the image from index 1 to 2.
    EXPECT_EQ(list->getItem(2)->getName(), "pic");
}

TEST_F(ReadersTest, WidgetAttributesAreApplied) {
    auto root = load(R"(
      <node name="root">
        <node type="ImageView" name="tishi" image="box.png" resType="frame" scale9="true"
              capInsets="1,0,9,8" width="854" height="8"/>
        <node type="Button" name="b" normal="btn_n.png" resType="frame" scale9="true"
              capInsets="2,2,16,6" width="60" height="30" pressedZoom="true" enabled="false"/>
        <node type="Layout" name="panel" width="50" height="40" clip="true" bgColor="#102030"
              bgOpacity="128"/>
        <node type="ScrollView" name="heng" width="100" height="50" direction="horizontal"
              innerWidth="300" inertia="false">
          <node type="Button" name="tes0" normal="btn_n.png" resType="frame" x="250" y="25"/>
        </node>
      </node>)");
    ASSERT_TRUE(root);
    EXPECT_TRUE(lines.empty()) << lines.front();
    auto* img = dynamic_cast<ImageView*>(root->getChildByName("tishi"));
    ASSERT_NE(img, nullptr);
    EXPECT_TRUE(img->isScale9Enabled());
    // The four numbers are x, y, width and height of the centre, not the widths of the four
    // borders.
    EXPECT_EQ(img->getCapInsets(), Rect(1, 0, 9, 8));
    EXPECT_EQ(img->getContentSize(), Size(854, 8));

    auto* b = dynamic_cast<Button*>(root->getChildByName("b"));
    ASSERT_NE(b, nullptr);
    // The file's size holds because nine-slice is on. With it off, loading the image would bring
    // back 20 x 10.
    EXPECT_EQ(b->getContentSize(), Size(60, 30));
    EXPECT_TRUE(b->isPressedActionEnabled());
    EXPECT_FALSE(b->isEnabled());

    auto* panel = dynamic_cast<Layout*>(root->getChildByName("panel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isClippingEnabled());
    EXPECT_EQ(panel->getBackGroundColorType(), Layout::BackGroundColorType::SOLID);
    EXPECT_EQ(panel->getBackGroundColor(), (Color3B{0x10, 0x20, 0x30}));
    EXPECT_EQ(panel->getBackGroundColorOpacity(), 128);

    auto* sv = dynamic_cast<ScrollView*>(root->getChildByName("heng"));
    ASSERT_NE(sv, nullptr);
    EXPECT_EQ(sv->getDirection(), ScrollView::Direction::HORIZONTAL);
    // The file gives no inner height, so it is filled up to the view's 50.
    EXPECT_EQ(sv->getInnerContainerSize(), Size(300, 50));
    EXPECT_FALSE(sv->isInertiaScrollEnabled());
    // The file says nothing about clipping: a scroll view has it on by itself.
    EXPECT_TRUE(sv->isClippingEnabled());
    ASSERT_NE(sv->getChildByName("tes0"), nullptr);
    // The position in the file is relative to the inner container, so x 250 is valid although the
    // view is 100 wide.
    EXPECT_EQ(sv->getChildByName("tes0")->getPosition(), Vec2(250, 25));
}

TEST_F(ReadersTest, BadValuesAreLoggedWithTheFileAndKeepTheDefaults) {
    struct Case {
        const char* node;
        const char* expectInLog;
    };
    // Covers unknown words, numbers with trailing text, wrong counts, values out of range, and
    // values that are well formed but do not fit the widget, such as a list scrolling both ways or
    // insets without nine-slice.
    const Case cases[] = {
        {R"(<node type="ListView" direction="diagonal"/>)", "direction=\"diagonal\""},
        {R"(<node type="ListView" gravity="middle"/>)", "gravity=\"middle\""},
        {R"(<node type="ListView" itemsMargin="10px"/>)", "itemsMargin"},
        {R"(<node type="ListView" direction="both"/>)", "one way"},
        {R"(<node type="ImageView" image="box.png" resType="atlas"/>)", "resType=\"atlas\""},
        {R"(<node type="ImageView" scale9="true" capInsets="1,2,3"/>)", "capInsets"},
        {R"(<node type="Button" capInsets="0,0,-1,4" scale9="true"/>)", "capInsets"},
        {R"(<node type="Button" capInsets="0,0,1,4"/>)", "without scale9"},
        {R"(<node type="Layout" bgColor="red"/>)", "bgColor"},
        {R"(<node type="Layout" bgOpacity="300"/>)", "bgOpacity"},
        {R"(<node type="ScrollView" innerWidth="-5"/>)", "innerWidth"},
        {R"(<node type="ScrollView" bounce="maybe"/>)", "bounce"},
    };
    for (const Case& c : cases) {
        lines.clear();
        auto root = load(c.node);
        // A bad attribute costs its own value, not the node, so a scene with a mistake still
        // loads.
        ASSERT_TRUE(root) << c.node;
        // Has to stop the test when nothing was logged, since the next lines read the first
        // message.
        ASSERT_FALSE(lines.empty()) << c.node;
        EXPECT_NE(lines[0].find("test.csb"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.expectInLog), std::string::npos) << lines[0];
    }
    // Two bad values on one element: the first must not keep the second from being handled, and
    // both fields end at their defaults.
    auto list =
        refCast<ListView>(load(R"(<node type="ListView" direction="diagonal" itemsMargin="x"/>)"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->getDirection(), ScrollView::Direction::VERTICAL);
    EXPECT_EQ(list->getItemsMargin(), 0);
}

TEST_F(ReadersTest, ReaderFunctionsWorkOnAnElementDirectly) {
    // The document owns the element passed to the reader, so it has to live until the call is
    // done.
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse(R"(<node type="ListView" direction="horizontal" itemsMargin="10"/>)"),
              tinyxml2::XML_SUCCESS);
    // Calls the reader without the loader. All it needs is the element and a context that carries
    // the file name for its messages.
    auto node = readListView(*doc.RootElement(), SceneLoadContext{"direct.csb"});
    auto list = refCast<ListView>(node);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->getDirection(), ScrollView::Direction::HORIZONTAL);
    EXPECT_EQ(list->getItemsMargin(), 10);
}

}  // namespace
