#pragma once

#include <QScrollArea>
#include <QSize>

#include <functional>

namespace tamso {

// Hosts one settings form in a vertical scroll view 460 points wide. The form is laid out at
// that width and its own ideal height; whenever that size changes, it is passed to
// `onContentSizeChange`, with which the settings window fits its height to the pane. When the
// host gives less height, the form scrolls.
class SettingsPaneLayout : public QScrollArea {
    Q_OBJECT

public:
    using ContentSizeCallback = std::function<void(QSize)>;

    static constexpr int width = 460;

    // Takes `content` (the form) as its own; `onContentSizeChange` may be empty. The first size
    // is passed on the first layout of the form, or by an earlier reportContentSize().
    SettingsPaneLayout(QWidget* content, ContentSizeCallback onContentSizeChange, QWidget* parent = nullptr);

    // The form's size at the pane's width and its ideal height.
    QSize contentSize() const;
    // Passes the form's size to the callback if it differs from the last size passed.
    void reportContentSize();

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Lays the form out across the visible width at its height for that width.
    void fitContent();

    ContentSizeCallback onContentSizeChange_;
    QSize reported_;
};

}  // namespace tamso
