#pragma once

#include "Tamso/Capture/Selection/TargetSelectionModel.h"

#include <QLocale>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QVBoxLayout;

namespace tamso {

// The controls panel's content: a keyboard-friendly way to pick the target. In display and window
// mode a list of the displays or windows; in area mode a display picker and the area's position
// and size as whole numbers. It edits `model` and reports a confirmed target through `onChoose`, a
// cancel through `onCancel`, and every change of the model's target (and the first one when it
// comes on screen) through `onHighlight`.
class TargetSelectionControls : public QWidget {
    Q_OBJECT

public:
    using Choose = std::function<void(const CaptureTarget&)>;
    using Cancel = std::function<void()>;
    using Highlight = std::function<void(const std::optional<CaptureTarget>&)>;

    TargetSelectionControls(TargetSelectionModel& model, Choose onChoose, Cancel onCancel, Highlight onHighlight,
                            QWidget* parent = nullptr);

    // Confirms the model's target, when there is one.
    void choose();

    // The width the view fixes for itself.
    static constexpr int fixedWidth = 420;

    // "Choose a display", "Choose a window", "Choose an area": the panel's title.
    static QString title(CaptureMode mode);

    // Whether the list has the keyboard focus.
    bool listFocused() const;

    // The target the panel offers: the model's, and none while a field holds no whole number
    // (cleared, or not a number), as the model still holds that field's earlier value.
    std::optional<CaptureTarget> target() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildList(QVBoxLayout* column);
    void buildForm(QVBoxLayout* column);
    void modelChanged();
    void refreshFields();
    void reportTarget();

    TargetSelectionModel& model_;
    Choose onChoose_;
    Cancel onCancel_;
    Highlight onHighlight_;
    QLocale locale_;

    QListWidget* list_ = nullptr;
    QComboBox* picker_ = nullptr;
    QLineEdit* fields_[4] = {};
    // Per field: the model's value it last showed, and whether its text is no whole number.
    int shownValues_[4] = {};
    bool unreadable_[4] = {};
    std::optional<std::optional<std::uint32_t>> filledFor_;  // the display the fields were filled for
    QLabel* invalidNote_ = nullptr;
    QPushButton* useSelection_ = nullptr;

    bool shown_ = false;
    std::optional<CaptureTarget> reported_;
};

}  // namespace tamso
