/*
 * Builds the panel for one selection and keeps it in step with a TargetSelectionModel. The
 * constructor lays out a list (display and window mode) or a display picker with four number
 * fields (area mode), then wires the buttons and the Return, Enter and Escape shortcuts. User
 * input goes into the model. Each `changed` signal from the model runs modelChanged, which moves
 * the list or picker to the selected id, refreshes the fields, enables the confirm button and,
 * once the panel has been shown, reports a new target through the highlight callback. Field text
 * that is not a whole number blocks the target without ever reaching the model.
 */
#include "Tamso/Capture/Selection/TargetSelectionControls.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace tamso {
namespace {

// Text of lesser importance: the window text, faded towards the background, as the palette has
// it for secondary text (in the desktop's light or dark look alike).
void makeSecondary(QLabel& label) { label.setForegroundRole(QPalette::PlaceholderText); }

QLabel* wrappedLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

}  // namespace

// Area needs "an", so it is written out by hand; every other mode puts its own title, lowercased,
// after "Choose a ".
QString TargetSelectionControls::title(CaptureMode mode) {
    if (mode == CaptureMode::area) return QStringLiteral("Choose an area");
    return QStringLiteral("Choose a ") + QString::fromUtf8(mode.title().data(), qsizetype(mode.title().size())).toLower();
}

TargetSelectionControls::TargetSelectionControls(TargetSelectionModel& model, Choose onChoose, Cancel onCancel,
                                                 Highlight onHighlight, QWidget* parent)
    : QWidget(parent), model_(model), onChoose_(std::move(onChoose)), onCancel_(std::move(onCancel)),
      onHighlight_(std::move(onHighlight)) {
    // Whole numbers as the user writes them, without grouping separators either way.
    locale_.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    setFixedWidth(fixedWidth);

    auto* column = new QVBoxLayout(this);
    column->setSpacing(16);
    column->setContentsMargins(24, 24, 24, 24);

    auto* intro = wrappedLabel(model_.mode() == CaptureMode::area
                                   ? QStringLiteral("Drag an area on your display, or enter its position and size.")
                                   : QStringLiteral("Click a target on screen, or select one below."),
                               this);
    makeSecondary(*intro);
    column->addWidget(intro);

    // Only one of the two is built, so either list_ or picker_ and fields_ stay null; later code
    // tests these pointers rather than the mode.
    if (model_.mode() == CaptureMode::area)
        buildForm(column);
    else
        buildList(column);

    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    useSelection_ = new QPushButton(QStringLiteral("Use Selection"), this);
    useSelection_->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(useSelection_);
    column->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, [this] { onCancel_(); });
    connect(useSelection_, &QPushButton::clicked, this, [this] { choose(); });
    // Return is the default action everywhere in the panel (the list and every field); Escape
    // the cancel action.
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        auto* confirm = new QShortcut(QKeySequence(key), this);
        // With this context the shortcuts fire only while the focus is inside this panel, so
        // Return pressed in another window confirms nothing.
        confirm->setContext(Qt::WidgetWithChildrenShortcut);
        connect(confirm, &QShortcut::activated, this, [this] { choose(); });
    }
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { onCancel_(); });

    // The first call lines up the list, picker, fields, button and note with the model's starting
    // values; shown_ is still false, so nothing is reported yet.
    connect(&model_, &TargetSelectionModel::changed, this, &TargetSelectionControls::modelChanged);
    modelChanged();
}

void TargetSelectionControls::buildList(QVBoxLayout* column) {
    list_ = new QListWidget(this);
    list_->setFixedHeight(200);
    list_->setAccessibleName(model_.mode() == CaptureMode::window ? QStringLiteral("Windows")
                                                                   : QStringLiteral("Displays"));
    list_->setUniformItemSizes(true);
    // Each row carries its id under Qt::UserRole. The selection handler and modelChanged match
    // rows by this id, not by position or name, so two windows with the same name stay apart.
    const auto addRow = [&](const std::string& name, std::uint32_t id) {
        auto* item = new QListWidgetItem(QString::fromStdString(name), list_);
        item->setData(Qt::UserRole, QVariant::fromValue<quint32>(id));
        item->setSizeHint(QSize(0, 28));
    };
    if (model_.mode() == CaptureMode::window)
        for (const SelectableWindow& window : model_.windows()) addRow(window.name, window.id);
    else
        for (const SelectionDisplay& display : model_.displays()) addRow(display.name, display.id);
    column->addWidget(list_);

    // A null item, as when the list is emptied, clears the model's selection. The model's changed
    // signal then comes back to modelChanged, which finds the row already current and leaves it.
    connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        model_.setSelectedID(item ? std::optional<std::uint32_t>(item->data(Qt::UserRole).value<quint32>())
                                  : std::nullopt);
    });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { choose(); });
}

void TargetSelectionControls::buildForm(QVBoxLayout* column) {
    auto* form = new QFormLayout;
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(8);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    picker_ = new QComboBox(this);
    for (const SelectionDisplay& display : model_.displays())
        picker_->addItem(QString::fromStdString(display.name), QVariant::fromValue<quint32>(display.id));
    form->addRow(QStringLiteral("Display"), picker_);
    // Index -1, meaning no current item, is ignored rather than clearing the display. In area mode
    // a new display makes the model reset the area, and refreshFields writes the new area into the
    // fields.
    connect(picker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) model_.setSelectedID(picker_->itemData(index).value<quint32>());
    });

    const QString labels[4] = {QStringLiteral("Left"), QStringLiteral("Top"), QStringLiteral("Width"),
                               QStringLiteral("Height")};
    // Plain functions rather than member-function pointers: GCC's sanitizer build miscompiles a
    // member-function pointer captured in the slot below and calls through a null pointer.
    using Setter = void (*)(TargetSelectionModel&, int);
    const Setter setters[4] = {[](TargetSelectionModel& model, int value) { model.setX(value); },
                               [](TargetSelectionModel& model, int value) { model.setY(value); },
                               [](TargetSelectionModel& model, int value) { model.setWidth(value); },
                               [](TargetSelectionModel& model, int value) { model.setHeight(value); }};
    for (int i = 0; i < 4; ++i) {
        auto* field = new QLineEdit(this);
        field->setAccessibleName(labels[i]);
        field->setAlignment(Qt::AlignRight);
        // Rounded-border fields, as wide as the numbers they hold.
        field->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid palette(mid); border-radius: 5px;"
                                            " padding: 3px 6px; background: palette(base); }"
                                            "QLineEdit:focus { border-color: palette(highlight); }"));
        field->setFixedWidth(120);
        fields_[i] = field;
        form->addRow(labels[i], field);
        const auto setter = setters[i];
        // Text is trimmed before parsing, so " 640 " reads as 640. With RejectGroupSeparator, text
        // such as "1,920" in a locale that groups with commas fails to parse and marks the field
        // unreadable.
        connect(field, &QLineEdit::textEdited, this, [this, setter, i](const QString& text) {
            bool ok = false;
            const int value = locale_.toInt(text.trimmed(), &ok);
            unreadable_[i] = !ok;
            if (ok) {
                // shownValues_ takes the typed value before the model does. When the model's
                // changed signal reaches refreshFields, the field already shows that value, so its
                // text and cursor are left alone.
                shownValues_[i] = value;
                setter(model_, value);
            }
            // The model does not tell of a value it already holds, nor of text it never got.
            modelChanged();
        });
    }
    column->addLayout(form);

    auto* note = wrappedLabel(QStringLiteral("Position and size are in points on the selected display."), this);
    QFont caption = note->font();
    // The caption shrinks to 85% of the label's own point size.
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    note->setFont(caption);
    makeSecondary(*note);
    column->addWidget(note);

    invalidNote_ = wrappedLabel(QStringLiteral("Enter an area at least 16 \u00D7 16 points that fits inside the display."), this);
    QPalette red = invalidNote_->palette();
    red.setColor(QPalette::WindowText, QColor(0xD7, 0x2C, 0x22));
    invalidNote_->setPalette(red);
    column->addWidget(invalidNote_);
}

// Brings every widget in line with the model. It runs from the model's changed signal, after each
// field edit and once at construction.
void TargetSelectionControls::modelChanged() {
    if (list_) {
        for (int row = 0; row < list_->count(); ++row) {
            QListWidgetItem* item = list_->item(row);
            // A row is set only when it is not already current. The currentItemChanged handler it
            // triggers then sets the same id again, which the model ignores, and the round trip
            // ends. With no selected id no row matches, and the current row stays as it is.
            if (model_.selectedID() == item->data(Qt::UserRole).value<quint32>() && list_->currentItem() != item)
                list_->setCurrentItem(item);
        }
    }
    if (picker_) {
        // No selection, or an id the picker does not hold, gives index -1, which clears the combo
        // box; its handler ignores -1.
        const int index = model_.selectedID() ? picker_->findData(QVariant::fromValue<quint32>(*model_.selectedID())) : -1;
        if (picker_->currentIndex() != index) picker_->setCurrentIndex(index);
    }
    refreshFields();
    const std::optional<CaptureTarget> target = this->target();
    useSelection_->setEnabled(target.has_value());
    if (invalidNote_) invalidNote_->setVisible(!target);
    // Nothing is reported before the first show. After that, only a target that differs from the
    // last reported one is sent, so repeated changed signals for the same target highlight once.
    if (shown_ && target != reported_) reportTarget();
}

void TargetSelectionControls::refreshFields() {
    // fields_ is filled only by buildForm, so outside area mode this returns at once.
    if (!fields_[0]) return;
    const int values[4] = {model_.x(), model_.y(), model_.width(), model_.height()};
    for (int i = 0; i < 4; ++i) {
        // A field keeps what the user typed (and its cursor), unreadable or not, until the model
        // changes its value or the display (whose default area replaces the typed one).
        if (filledFor_ && *filledFor_ == model_.selectedID() && values[i] == shownValues_[i]) continue;
        // Say the user types 700 into Width: shownValues_[2] and the model's width are both 700,
        // so that field is skipped. Picking another display makes filledFor_ differ, so all four
        // fields are rewritten with the default area.
        fields_[i]->setText(locale_.toString(values[i]));
        shownValues_[i] = values[i];
        unreadable_[i] = false;
    }
    // filledFor_ is empty before the first fill, so the first call writes every field even when no
    // display is selected.
    filledFor_ = model_.selectedID();
}

std::optional<CaptureTarget> TargetSelectionControls::target() const {
    // Clearing Width, for example, leaves the model at its last good width, yet the panel offers
    // no target until the field holds a number again.
    for (const bool unreadable : unreadable_)
        if (unreadable) return std::nullopt;
    return model_.target();
}

void TargetSelectionControls::reportTarget() {
    // reported_ is recorded even without a highlight callback, so modelChanged still compares
    // against it.
    reported_ = target();
    if (onHighlight_) onHighlight_(reported_);
}

void TargetSelectionControls::choose() {
    // Return, Enter, a double click and Use Selection all end here. Without a target, such as an
    // invalid area or nothing selected, nothing is sent, so the shortcuts do nothing.
    if (const std::optional<CaptureTarget> target = this->target()) onChoose_(*target);
}

bool TargetSelectionControls::listFocused() const { return list_ && list_->hasFocus(); }

void TargetSelectionControls::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show focuses the list and reports the target. Later shows change nothing,
    // since modelChanged has kept reported_ up to date.
    if (shown_) return;
    shown_ = true;
    if (list_) list_->setFocus(Qt::OtherFocusReason);
    reportTarget();
}

}  // namespace tamso
