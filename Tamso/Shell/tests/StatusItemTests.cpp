// The tray item's appearance by phase and the image it draws; no tray host needed.
#include "Tamso/Shell/StatusItemController.h"
#include "Tamso/Shell/StatusItemImage.h"

#include "Legibility.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace tamso {
namespace {

using Phase = AppWorkflowPhase;
using Appearance = StatusItemController::Appearance;

TEST(StatusItem, AppearanceAndActionTextByPhase) {
    struct Case {
        Phase phase;
        Appearance appearance;
        const char* action;
    };
    const Case cases[] = {
        {Phase::picking(CaptureMode::area), {"viewfinder", "", false}, "Cancel selection"},
        {Phase::countdown(3), {"timer", "3", false}, "Cancel recording"},
        {Phase::recording({}), {"stop.circle.fill", "1:15", true}, "Stop recording"},
        {Phase::finalizing(), {"hourglass", "", false}, "Saving recording"},
        {Phase::exporting(nullptr), {"square.and.arrow.up.circle", "", false}, "Show export"},
        {Phase::failed(CaptureFailure::noWindows()), {"record.circle", "", false}, "Start recording"},
        {Phase::idle(), {"record.circle", "", false}, "Start recording"},
        {Phase::arming(), {"record.circle", "", false}, "Starting recording"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StatusItemController::appearance(c.phase, Duration(75.9)), c.appearance) << c.action;
        EXPECT_EQ(StatusItemController::actionText(c.phase), QString::fromUtf8(c.action));
    }
    // Idle and arming look the same, so going from one to the other changes nothing on screen.
    EXPECT_EQ(StatusItemController::appearance(Phase::idle(), {}),
              StatusItemController::appearance(Phase::arming(), {}));
}

TEST(StatusItem, ToolTipNamesTheActionAfterTheTitle) {
    EXPECT_EQ(StatusItemController::toolTip({"record.circle", "", false}, QStringLiteral("Start recording")),
              QStringLiteral("Tamso — start recording; right-click for options"));
    EXPECT_EQ(StatusItemController::toolTip({"timer", "2", false}, QStringLiteral("Cancel recording")),
              QStringLiteral("2 · Tamso — cancel recording; right-click for options"));
}

// The bounding box of the pixels of `image` that `keep` picks.
QRect boxOf(const QImage& image, const std::function<bool(const QColor&)>& keep) {
    QRect box;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (keep(argb.pixelColor(x, y))) box |= QRect(x, y, 1, 1);
    return box;
}

bool isRed(const QColor& c) { return c.alpha() > 200 && c.red() > 200 && c.green() < 100 && c.blue() < 100; }
// The light foreground the images are drawn in.
bool isInk(const QColor& c) { return c.alpha() > 128 && c.red() > 200 && c.green() > 200 && c.blue() > 200; }

// Trays give a square slot of 16 to 24 pixels and shrink anything wider: every image is that
// square, and what it shows fills it.
TEST(StatusItem, ImagesFillTheSquareSlotOfTheTray) {
    const QColor foreground(0xf2, 0xf2, 0xf4);
    for (const int side : {16, 22, 24}) {
        SCOPED_TRACE(side);
        const QImage idle = renderStatusItemImage({"record.circle", "", false}, side, 1, foreground);
        const QImage countdown = renderStatusItemImage({"timer", "3", false}, side, 1, foreground);
        const QImage recording = renderStatusItemImage({"stop.circle.fill", "0:18", true}, side, 1, foreground);
        for (const QImage& image : {idle, countdown, recording}) EXPECT_EQ(image.size(), QSize(side, side));
        EXPECT_GE(boxOf(idle, isInk).width(), side * 0.7);
        EXPECT_FALSE(boxOf(idle, isRed).isValid()) << "red only while recording";
        // The countdown's number replaces the symbol, most of the slot high.
        EXPECT_GE(boxOf(countdown, isInk).height(), side * 0.65);
        EXPECT_GE(boxOf(countdown, isInk).width(), side * 0.3);
        // The red symbol fills the slot; the time is left to the tooltip at these sizes.
        EXPECT_GE(boxOf(recording, isRed).width(), side * 0.8);
        EXPECT_EQ(statusItemLayout({"stop.circle.fill", "0:18", true}, side), (StatusItemLayout{side, 0}));
    }
    // Two countdown digits fit side by side.
    EXPECT_GE(boxOf(renderStatusItemImage({"timer", "10", false}, 16, 1, foreground), isInk).width(), 10);
    // Where the slot is large, the time goes under the symbol, as high as a third of it.
    const QImage large = renderStatusItemImage({"stop.circle.fill", "12:34", true}, 40, 1, foreground);
    const QRect time = boxOf(large, isInk);
    EXPECT_GE(time.top(), 22);
    EXPECT_GE(time.height(), 8);
    EXPECT_GE(time.width(), 30);
    EXPECT_LE(boxOf(large, isRed).bottom(), 27);
    // Device pixels at the screen's ratio.
    EXPECT_EQ(renderStatusItemImage({"record.circle", "", false}, 22, 2, foreground).size(), QSize(44, 44));
    for (const char* symbol : {"viewfinder", "timer", "hourglass", "square.and.arrow.up.circle", "stop.circle.fill"})
        EXPECT_GE(boxOf(renderStatusItemImage({symbol, "", false}, 22, 1, foreground), isInk).height(), 14) << symbol;
}

TEST(StatusItem, TheSymbolReadsOnLightAndDarkTrays) {
    using testing::contrastRatio;
    for (const QColor background : {QColor(0x00, 0x00, 0x00), QColor(0x2a, 0x2a, 0x2a), QColor(0x3c, 0x3f, 0x41),
                                    QColor(0x80, 0x80, 0x80), QColor(0x33, 0x66, 0xaa), QColor(0xd6, 0xd6, 0xd6),
                                    QColor(0xef, 0xf0, 0xf1), QColor(0xff, 0xff, 0xff)})
        EXPECT_GE(contrastRatio(statusItemForeground(background), background), 4.5) << background.name().toStdString();

    // The colour a tray publishes for its icons is taken where it reads on the tray, and only there:
    // XFCE's tray publishes its theme's text colour also when its panel is dark.
    struct Case {
        QColor background, published, expected;
    };
    const Case cases[] = {
        {QColor(0x2a, 0x2a, 0x2a), QColor(0xff, 0x99, 0x00), QColor(0xff, 0x99, 0x00)},
        {QColor(0xf6, 0xf5, 0xf4), QColor(0x2e, 0x34, 0x36), QColor(0x2e, 0x34, 0x36)},
        {QColor(0x35, 0x35, 0x35), QColor(0x2e, 0x34, 0x36), QColor(0xf2, 0xf2, 0xf4)},
        {QColor(0xff, 0xff, 0xff), QColor(0xee, 0xee, 0xee), QColor(0x11, 0x11, 0x13)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(statusItemForeground(c.background, c.published), c.expected) << c.background.name().toStdString();
}

// A host that draws the item itself (a StatusNotifier host) tells nothing of its panel's colour:
// drawn for a tray of unknown colour, the symbol stands out on a panel of any colour at least half
// as much as drawn in the colour chosen for that panel, at the usual tray sizes.
TEST(StatusItem, WithoutTheTraysColourTheSymbolReadsOnAnyPanel) {
    // Standing out as text does, except on a mid grey, where only black does that, and for the
    // recording symbol, a red shape.
    const QColor panels[] = {QColor(0x00, 0x00, 0x00), QColor(0x2a, 0x2a, 0x2a), QColor(0x35, 0x35, 0x35),
                             QColor(0x80, 0x80, 0x80), QColor(0x33, 0x66, 0xaa), QColor(0xd6, 0xd6, 0xd6),
                             QColor(0xf6, 0xf5, 0xf4), QColor(0xff, 0xff, 0xff)};
    const StatusItemLook looks[] = {{"record.circle", "", false}, {"viewfinder", "", false}, {"timer", "3", false},
                                    {"hourglass", "", false},     {"stop.circle.fill", "0:18", true}};
    const auto onPanel = [](const QImage& image, const QColor& panel) {
        QImage picture(image.size(), QImage::Format_RGB32);
        picture.fill(panel);
        QPainter painter(&picture);
        painter.drawImage(0, 0, image);
        return picture;
    };
    for (const int side : {16, 22, 24})
        for (const StatusItemLook& look : looks)
            for (const QColor& panel : panels) {
                const double ratio = look.isRecording || panel == QColor(0x80, 0x80, 0x80) ? 3.0 : 4.5;
                const double unknown = testing::standingOut(
                    onPanel(renderStatusItemImage(look, side, 1, std::nullopt), panel), panel, ratio);
                const double chosen = testing::standingOut(
                    onPanel(renderStatusItemImage(look, side, 1, statusItemForeground(panel)), panel), panel, ratio);
                EXPECT_GE(unknown, 0.5 * chosen) << look.symbol.toStdString() << " " << side << " on "
                                                 << panel.name().toStdString();
                EXPECT_GT(unknown, 0.05) << look.symbol.toStdString() << " " << side << " on "
                                         << panel.name().toStdString();
            }
}

}  // namespace
}  // namespace tamso
