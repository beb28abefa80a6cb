// The recording window's content: the capture panel and the export view fade into each other
// along the panel spring when the export opens and closes.
#include "Tamso/RecordingWindow/CapturePanelView.h"
#include "Tamso/RecordingWindow/ExportView.h"
#include "Tamso/RecordingWindow/Motion.h"
#include "Tamso/RecordingWindow/RecordingWindowController.h"
#include "Tamso/RecordingWindow/tests/ExportFixtures.h"
#include "Tamso/Shell/AppController.h"
#include "Tamso/Shell/TamsoMenuController.h"
#include "TamsoCore/Workflow/DesktopSettings.h"
#include "TamsoCore/tests/EventLoop.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

namespace tamso {
namespace {

using testing::TemporaryDirectory;
using tamso::testing::runEventLoopUntil;

// The largest difference of any channel between two pictures of the same size.
int largestDifference(const QImage& a, const QImage& b) {
    const QImage left = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage right = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int largest = 0;
    for (int y = 0; y < left.height(); ++y)
        for (int x = 0; x < left.width(); ++x) {
            const QRgb l = left.pixel(x, y), r = right.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(l) - qRed(r)), std::abs(qGreen(l) - qGreen(r)),
                                std::abs(qBlue(l) - qBlue(r)), std::abs(qAlpha(l) - qAlpha(r))});
        }
    return largest;
}

class RecordingSurfaceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new TemporaryDirectory;
        recording = new Recording(testing::exportFixtureRecording(*folder, 4));
    }
    static void TearDownTestSuite() {
        delete recording;
        delete folder;
    }
    void SetUp() override {
        app = testing::makeAppController(scratch / "settings.ini");
        menu = std::make_unique<TamsoMenuController>(*app, [] {}, [] {}, [] {});
        surface = std::make_unique<RecordingSurface>(*app, *menu, [] {}, [](QSizeF) {}, nullptr, [this] { return now; });
        // As in the recording window: nothing beneath the content is drawn.
        surface->setAttribute(Qt::WA_TranslucentBackground);
        surface->resize(400, 96);
    }
    void TearDown() override {
        surface.reset();
        DesktopAccessibility::shared().force(std::nullopt);
    }

    // Moves the clock to `time` and the fade with it; once over, lets it go.
    void moveTo(double time) {
        now = time;
        if (CrossFade* fade = surface->crossFade()) fade->step();
        runEventLoopUntil([] { return true; });
        QCoreApplication::processEvents();
    }

    TemporaryDirectory scratch;
    std::unique_ptr<AppController> app;
    std::unique_ptr<TamsoMenuController> menu;
    std::unique_ptr<RecordingSurface> surface;
    double now = 100;
    static inline TemporaryDirectory* folder = nullptr;
    static inline Recording* recording = nullptr;
};

TEST_F(RecordingSurfaceTest, OpeningAndClosingTheExportCrossFadesAlongThePanelSpring) {
    surface->show();
    ASSERT_NE(surface->capturePanel(), nullptr);
    const QSize panelSize = surface->capturePanel()->size();

    // Opening: the capture panel's picture fades out over the export view fading in.
    app->workflow()->openExport(recording->url);
    ExportView* view = surface->exportView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(surface->capturePanel(), nullptr);
    CrossFade* fade = surface->crossFade();
    ASSERT_NE(fade, nullptr);
    ASSERT_EQ(fade->leavingCount(), 1u);
    EXPECT_EQ(fade->leavingPicture().deviceIndependentSize().toSize(), panelSize);
    EXPECT_DOUBLE_EQ(fade->enteringOpacity(), 0.0);

    // Halfway along the spring, while the window has grown: both are half there, and the
    // panel's picture keeps its size, centred.
    surface->resize(720, 450);
    moveTo(100 + testing::panelMotionHalfway());
    ASSERT_EQ(surface->crossFade(), fade);
    EXPECT_NEAR(fade->progress(), 0.5, 1e-6);
    EXPECT_NEAR(fade->enteringOpacity(), 0.5, 1e-6);
    EXPECT_EQ(fade->leavingRect(), QRectF(QPointF(160, 177), QSizeF(panelSize)));
    // The window shows the export view at half opacity with the panel's picture at half opacity
    // over it, as if each were drawn on its own layer.
    {
        fade->hide();
        const QPixmap entering = surface->grab();
        fade->show();
        QImage expected(surface->size(), QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::transparent);
        QPainter painter(&expected);
        painter.setOpacity(0.5);
        painter.drawPixmap(0, 0, entering);
        painter.drawPixmap(fade->leavingRect().topLeft(), fade->leavingPicture());
        painter.end();
        EXPECT_LE(largestDifference(surface->grab().toImage(), expected), 2);
    }

    // Over: the export view is drawn directly again.
    moveTo(100 + Motion::panel().duration());
    EXPECT_TRUE(runEventLoopUntil([&] { return surface->crossFade() == nullptr; }));
    EXPECT_EQ(view->graphicsEffect(), nullptr);

    // Closing: the export view's picture, scaled down to fit the shrinking window, fades out
    // over the capture panel.
    app->workflow()->closeExport();
    ASSERT_NE(surface->capturePanel(), nullptr);
    fade = surface->crossFade();
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->leavingPicture().deviceIndependentSize().toSize(), QSize(720, 450));
    surface->resize(360, 450);
    EXPECT_EQ(fade->leavingRect(), QRectF(0, 112.5, 360, 225));
    EXPECT_DOUBLE_EQ(fade->enteringOpacity(), 0.0);
}

TEST_F(RecordingSurfaceTest, TheContentThatComesShowsAtTheFadesFirstStepAndNothingIsRedrawnBefore) {
    surface->show();
    QPointer<CapturePanelView> panel = surface->capturePanel();
    ASSERT_TRUE(runEventLoopUntil([&] { return panel->isVisible(); }));
    QCoreApplication::processEvents();

    // Counts the surface's repaints (not its pictures taken with grab()), and the widgets shown
    // or hidden inside it.
    struct Watch : QObject {
        QWidget* window;
        int repaints = 0;
        int shownOrHidden = 0;
        explicit Watch(QWidget* window) : window(window) { qApp->installEventFilter(this); }
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (watched == window && event->type() == QEvent::UpdateRequest) ++repaints;
            auto* widget = qobject_cast<QWidget*>(watched);
            const bool showing = event->type() == QEvent::Show || event->type() == QEvent::Hide;
            if (showing && widget && window->isAncestorOf(widget))
                ++shownOrHidden;
            return false;
        }
    } watch(surface.get());

    // Until the fade's first step the window keeps showing the capture panel as it is: at the
    // fade's start it would draw the same picture again. The widgets change at once, unseen.
    app->workflow()->openExport(recording->url);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(watch.repaints, 0);
    ExportView* view = surface->exportView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_FALSE(view->updatesEnabled()) << "drawn only from the fade's first step";
    EXPECT_TRUE(panel.isNull() || !panel->isVisible());
    CrossFade* fade = surface->crossFade();
    ASSERT_NE(fade, nullptr);
    EXPECT_FALSE(fade->updatesEnabled());

    // The window's glide takes the fade over, and its first step comes a moment later (the
    // window may first wait for its frame): the fade begins there. No widget is shown or hidden
    // then: each would ask the X server where the pointer is, while the glide's first frame
    // keeps it busy.
    fade->hold();
    now = 100.25;
    watch.shownOrHidden = 0;
    moveTo(now);
    EXPECT_DOUBLE_EQ(fade->progress(), 0.0);
    EXPECT_EQ(watch.shownOrHidden, 0);
    // At its first step the fade draws the panel's picture, whole: the export view, which would
    // not show yet, is not drawn.
    EXPECT_TRUE(fade->updatesEnabled());
    EXPECT_FALSE(view->updatesEnabled());
    EXPECT_GT(watch.repaints, 0);
    // From the next step it comes, with the focus, under the panel's picture.
    const double begun = now;
    moveTo(begun + 0.017);
    EXPECT_GT(fade->enteringOpacity(), 0.0);
    EXPECT_TRUE(view->updatesEnabled());
    EXPECT_EQ(surface->focusWidget(), view);
    EXPECT_EQ(watch.shownOrHidden, 0);
    moveTo(begun + testing::panelMotionHalfway());
    EXPECT_NEAR(fade->progress(), 0.5, 1e-6);

    // Held, it takes no step of its own; released, it goes on by itself on its course.
    now += 0.05;
    QElapsedTimer waited;
    waited.start();
    runEventLoopUntil([&] { return waited.elapsed() > 100; });
    EXPECT_NEAR(fade->progress(), 0.5, 1e-6);
    fade->release();
    ASSERT_TRUE(runEventLoopUntil([&] { return fade->progress() > 0.5 + 1e-6; }));
    EXPECT_NEAR(fade->progress(), Motion::panel().progress(testing::panelMotionHalfway() + 0.05), 1e-9);
}

// The export closed again before its fade's first step: what leaves is still the capture
// panel's picture, the only thing that showed; the export view, never seen, is gone.
TEST_F(RecordingSurfaceTest, AChangeMadeBackBeforeTheFadesFirstStepFadesFromWhatShowed) {
    surface->show();
    ASSERT_TRUE(runEventLoopUntil([&] { return surface->capturePanel()->isVisible(); }));
    QCoreApplication::processEvents();
    const QImage shown = surface->grab().toImage();

    app->workflow()->openExport(recording->url);
    QPointer<ExportView> view = surface->exportView();
    ASSERT_NE(view, nullptr);
    app->workflow()->closeExport();
    CrossFade* fade = surface->crossFade();
    ASSERT_NE(fade, nullptr);
    fade->hold();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(view.isNull());
    EXPECT_FALSE(fade->hasBegun());
    ASSERT_EQ(fade->leavingCount(), 1u);
    QImage expected(shown.size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    QPainter painter(&expected);
    painter.drawPixmap(fade->leavingRect(), fade->leavingPicture(), QRectF(fade->leavingPicture().rect()));
    painter.end();
    EXPECT_LE(largestDifference(expected, shown), 2);
    EXPECT_LE(largestDifference(surface->grab().toImage(), shown), 2) << "drawn again, the window shows the same";
}

TEST_F(RecordingSurfaceTest, NothingFadesUnderReducedMotionOrWhileHidden) {
    const struct {
        const char* name;
        bool reduceMotion;
        bool shown;
    } cases[] = {{"reduced motion", true, true}, {"hidden", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DesktopAccessibility::shared().force(AccessibilitySettings{.reduceMotion = c.reduceMotion});
        surface->setVisible(c.shown);
        app->workflow()->openExport(recording->url);
        ASSERT_NE(surface->exportView(), nullptr);
        EXPECT_EQ(surface->crossFade(), nullptr);
        EXPECT_EQ(surface->exportView()->graphicsEffect(), nullptr);
        app->workflow()->closeExport();
        ASSERT_NE(surface->capturePanel(), nullptr);
        EXPECT_EQ(surface->crossFade(), nullptr);
    }
}

}  // namespace
}  // namespace tamso
