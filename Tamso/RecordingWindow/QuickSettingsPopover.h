#pragma once

#include <QPainterPath>
#include <QPointer>
#include <QWidget>

class QFrame;
class QPushButton;
class QScrollArea;

namespace tamso {

class AppController;

// The export window's quick settings: "Export Settings", the export settings pane and a button
// that opens the settings window on its Export tab, in a bubble whose arrow points down at the
// toolbar button it belongs to. A popup: a click outside or Escape dismisses it. Around the bubble
// the window is see-through; without a compositing manager, which alone shows see-through parts,
// the window takes the bubble's outline as its shape.
class QuickSettingsPopover : public QWidget {
    Q_OBJECT

public:
    static constexpr int contentWidth = 420;
    static constexpr int contentHeight = 500;
    static constexpr int arrowHeight = 10;

    explicit QuickSettingsPopover(AppController& app, QWidget* parent = nullptr);

    // Shows the bubble above `anchor` (global coordinates), its arrow on the anchor's centre,
    // kept on the anchor's screen.
    void popUp(const QRect& anchor);
    QPushButton* openSettingsButton() const { return openSettings_; }
    QWidget* pane() const { return pane_; }

signals:
    void dismissed();
    void openSettingsRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The rounded body with its arrow at `arrowX_`, in window coordinates.
    QPainterPath bubble() const;
    void updateShape();
    void updateColours();

    QWidget* pane_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QFrame* divider_ = nullptr;
    QPushButton* openSettings_ = nullptr;
    qreal arrowX_ = contentWidth / 2.0;
};

}  // namespace tamso
