// The controls panel driven with keys, as a keyboard user would: the list and the area form, the
// red note, Return and Cancel, and what it reports to the overlays.
#include "Tamso/Capture/Selection/TargetSelectionControls.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace tamso {

// Found by argument-dependent lookup in namespace tamso, so a failed comparison prints a target by
// its encoded form rather than its raw bytes.
void PrintTo(const CaptureTarget& target, std::ostream* os) { *os << target.encoded(); }

namespace {

// Display 11 at the origin, 1440 × 900. Its default area of 640 × 400 centred gives Left (1440 −
// 640) / 2 = 400 and Top (900 − 400) / 2 = 250.
const SelectionDisplay built_in{11, "Built-in", Rect(0, 0, 1440, 900)};
// Display 22, right of the first at x 1440, 2560 × 1440. Centred, its default area sits at (960,
// 520) inside the display, which is x 1440 + 960 = 2400 in root coordinates.
const SelectionDisplay studio{22, "Studio", Rect(1440, 0, 2560, 1440)};

// A panel over a model, recording what it reports.
struct Panel {
    // The model and the record fields are declared before the view. Members are built in
    // declaration order, and the view is built from the model and from callbacks writing into
    // these fields.
    TargetSelectionModel model;
    // Every target confirmed with Return or Use Selection, in the order confirmed.
    std::vector<CaptureTarget> chosen;
    int cancels = 0;
    // Every highlight the panel reports; nullopt whenever no valid target is selected.
    std::vector<std::optional<CaptureTarget>> highlights;
    TargetSelectionControls view;

    // Both displays and no windows; `current` goes straight to the model as its starting target.
    Panel(CaptureMode mode, std::optional<CaptureTarget> current = std::nullopt)
        : model(mode, {built_in, studio}, {}, current),
          view(
              model, [this](const CaptureTarget& target) { chosen.push_back(target); }, [this] { ++cancels; },
              [this](const std::optional<CaptureTarget>& target) { highlights.push_back(target); }) {
        // Shown and activated, then awaited, so simulated keys reach the focused child. EXPECT
        // rather than ASSERT, because a constructor cannot return from the test.
        view.show();
        view.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&view));
    }

    // Matches by accessible name and gives nullptr when no field has that name.
    QLineEdit* field(const char* name) {
        for (QLineEdit* edit : view.findChildren<QLineEdit*>())
            if (edit->accessibleName() == name) return edit;
        return nullptr;
    }
    // Matches the button's visible text exactly.
    QPushButton* button(const char* text) {
        for (QPushButton* button : view.findChildren<QPushButton*>())
            if (button->text() == text) return button;
        return nullptr;
    }
    // Reports the visibility of the first label whose text begins with "Enter an area"; false when
    // there is no such label.
    bool invalidNoteShown() {
        for (QLabel* label : view.findChildren<QLabel*>())
            if (label->text().startsWith("Enter an area")) return label->isVisible();
        return false;
    }
    // Focus and select-all make the typed text replace the whole content. An empty text is a
    // Backspace over that selection, which leaves the field empty.
    void retype(const char* name, const QString& text) {
        QLineEdit* edit = field(name);
        edit->setFocus();
        edit->selectAll();
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            QTest::keyClicks(edit, text);
    }
};

TEST(TargetSelectionControls, TitlesNameTheMode) {
    EXPECT_EQ(TargetSelectionControls::title(CaptureMode::display), "Choose a display");
    EXPECT_EQ(TargetSelectionControls::title(CaptureMode::window), "Choose a window");
    EXPECT_EQ(TargetSelectionControls::title(CaptureMode::area), "Choose an area");
}

TEST(TargetSelectionControls, TheListHasTheKeyboardAndReturnConfirmsTheSelectedRow) {
    Panel panel(CaptureMode::display);
    // The panel's fixed width of 420.
    EXPECT_EQ(panel.view.width(), 420);
    EXPECT_TRUE(panel.view.listFocused());
    auto* list = panel.view.findChild<QListWidget*>();
    EXPECT_EQ(list->accessibleName(), "Displays");
    // Showing the panel reports exactly one highlight, the first display's row.
    ASSERT_EQ(panel.highlights.size(), 1u);  // the first report, as the panel comes on screen
    EXPECT_EQ(panel.highlights.back(), (CaptureTarget{CaptureTarget::Kind::display(11), "Built-in"}));

    // Moving the row reports the new highlight at once, before anything is confirmed.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(panel.highlights.back(), (CaptureTarget{CaptureTarget::Kind::display(22), "Studio"}));
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_EQ(panel.chosen.size(), 1u);
    EXPECT_EQ(panel.chosen.front(), (CaptureTarget{CaptureTarget::Kind::display(22), "Studio"}));

    // Cancel counts one cancel and leaves `chosen` as it was.
    panel.button("Cancel")->click();
    EXPECT_EQ(panel.cancels, 1);
}

// In area mode the list does not take the keyboard, and the fields hold Built-in's default area.
TEST(TargetSelectionControls, AnInvalidAreaShowsTheRedNoteAndCannotBeUsed) {
    Panel panel(CaptureMode::area);
    EXPECT_FALSE(panel.view.listFocused());
    EXPECT_EQ(panel.field("Left")->text(), "400");
    EXPECT_EQ(panel.field("Width")->text(), "640");
    EXPECT_FALSE(panel.invalidNoteShown());

    // 15 is below the 16-point minimum.
    panel.retype("Width", "15");
    EXPECT_TRUE(panel.invalidNoteShown());
    EXPECT_FALSE(panel.button("Use Selection")->isEnabled());
    EXPECT_EQ(panel.highlights.back(), std::nullopt);  // the overlays clear their area
    // Return with an invalid area confirms nothing.
    QTest::keyClick(panel.field("Width"), Qt::Key_Return);
    EXPECT_TRUE(panel.chosen.empty());

    // 16 is the smallest accepted side. The target rect is in root coordinates; on Built-in, at
    // the origin, those equal the fields.
    panel.retype("Width", "16");
    EXPECT_FALSE(panel.invalidNoteShown());
    EXPECT_TRUE(panel.button("Use Selection")->isEnabled());
    const CaptureTarget expected{CaptureTarget::Kind::area(11, Rect(400, 250, 16, 400)), "16 \u00D7 400 area on Built-in"};
    EXPECT_EQ(panel.highlights.back(), expected);
    // Return in any field confirms, not only in the field just edited.
    QTest::keyClick(panel.field("Height"), Qt::Key_Return);
    ASSERT_EQ(panel.chosen.size(), 1u);
    EXPECT_EQ(panel.chosen.front(), expected);
}

TEST(TargetSelectionControls, AFieldHoldingNoNumberMakesTheAreaInvalidUntilANumberIsBack) {
    // Three texts that hold no number: empty, letters, and a lone minus sign.
    for (const QString& text : {QString(), QStringLiteral("abc"), QStringLiteral("-")}) {
        Panel panel(CaptureMode::area);
        // A width of 700 makes the final valid area differ from the default.
        panel.retype("Width", "700");
        panel.retype("Height", text);
        EXPECT_EQ(panel.field("Height")->text(), text);  // as typed, not the earlier value
        EXPECT_TRUE(panel.invalidNoteShown()) << text.toStdString();
        EXPECT_FALSE(panel.button("Use Selection")->isEnabled());
        EXPECT_EQ(panel.highlights.back(), std::nullopt);
        // Return while the area is unreadable must not confirm.
        QTest::keyClick(panel.field("Height"), Qt::Key_Return);
        // Editing another field keeps the unreadable one as it is.
        panel.retype("Left", "300");
        EXPECT_EQ(panel.field("Height")->text(), text);
        QTest::keyClick(panel.field("Left"), Qt::Key_Return);
        EXPECT_TRUE(panel.chosen.empty()) << text.toStdString();

        // The earlier value typed again is valid again, although the model never changed.
        panel.retype("Height", "400");
        EXPECT_FALSE(panel.invalidNoteShown());
        // Left 300 and the untouched Top 250 on a display at the origin; the width of 700 typed
        // earlier survived the unreadable Height.
        const CaptureTarget expected{CaptureTarget::Kind::area(11, Rect(300, 250, 700, 400)), "700 \u00D7 400 area on Built-in"};
        EXPECT_EQ(panel.highlights.back(), expected);
        QTest::keyClick(panel.field("Height"), Qt::Key_Return);
        ASSERT_EQ(panel.chosen.size(), 1u);
        EXPECT_EQ(panel.chosen.front(), expected);
    }
    // Another display fills every field again.
    Panel panel(CaptureMode::area);
    panel.retype("Top", "x");
    // Choosing Studio replaces the unreadable Top with (1440 − 400) / 2 = 520.
    panel.view.findChild<QComboBox*>()->setCurrentIndex(1);
    EXPECT_EQ(panel.field("Top")->text(), "520");
    EXPECT_FALSE(panel.invalidNoteShown());
}

TEST(TargetSelectionControls, AnotherDisplayInThePickerPutsItsDefaultAreaInTheFields) {
    Panel panel(CaptureMode::area);
    // A typed Left is discarded by the display change.
    panel.retype("Left", "7");
    auto* picker = panel.view.findChild<QComboBox*>();
    picker->setCurrentIndex(1);
    // (2560 − 640) / 2 = 960; in root coordinates the area starts at 1440 + 960 = 2400.
    EXPECT_EQ(panel.field("Left")->text(), "960");
    EXPECT_EQ(panel.field("Top")->text(), "520");
    EXPECT_EQ(panel.highlights.back(),
              (CaptureTarget{CaptureTarget::Kind::area(22, Rect(2400, 520, 640, 400)), "640 \u00D7 400 area on Studio"}));
}

TEST(TargetSelectionControls, NumbersFollowTheLocaleWithoutGrouping) {
    // Keeps the current default locale so it can be restored after the test.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    {
        // A starting area at root x 2640 on Studio shows as Left 2640 − 1440 = 1200.
        Panel panel(CaptureMode::area, CaptureTarget{CaptureTarget::Kind::area(22, Rect(2640, 100, 1200, 800)), "a"});
        EXPECT_EQ(panel.field("Left")->text(), "1200");
        EXPECT_EQ(panel.field("Width")->text(), "1200");
        // Under German rules "." is the grouping separator, and the fields do not accept grouped
        // input.
        panel.retype("Width", "1.300");  // a grouped number is not a number here
        EXPECT_NE(panel.model.width(), 1300);
        panel.retype("Width", "1300");
        EXPECT_EQ(panel.model.width(), 1300);
    }
    // Restores the locale so later tests format numbers as before.
    QLocale::setDefault(previous);
}

}  // namespace
}  // namespace tamso
