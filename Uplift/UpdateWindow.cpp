/*
 * Draws the single dialog of an update session and rebuilds its contents for each stage. setStage
 * sets title, message and detail, decides which of the notes, progress bar and detail line show,
 * replaces the button row and resizes the window to fit; each public show method supplies its
 * stage's texts and buttons. showDownloading rebuilds only when the stage changes and otherwise
 * updates bar and text in place. Every button and closing the window go through choose, which
 * emits chosen once per stage for every choice but showInFolder.
 */
#include "Uplift/UpdateWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace uplift {
namespace {

constexpr int iconSize = 64;

// The application's own icon, or a drawn stand-in so the window never shows a hole.
QPixmap applicationPixmap(qreal ratio) {
    const QIcon icon = QApplication::windowIcon();
    // The application's icon is used when it offers at least one size; otherwise a rounded tile is
    // drawn at the same size.
    if (!icon.isNull() && !icon.availableSizes().isEmpty()) return icon.pixmap(QSize(iconSize, iconSize), ratio);
    // Sized in device pixels and tagged with the ratio, so at a ratio of 2 the 128 by 128 pixmap
    // shows at 64 logical pixels.
    QPixmap pixmap(QSize(iconSize, iconSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by 2 on each side: a 60 by 60 tile centered in the 64 pixel square.
    const QRectF tile(2, 2, iconSize - 4, iconSize - 4);
    QLinearGradient background(tile.topLeft(), tile.bottomLeft());
    background.setColorAt(0, QColor(0x3a, 0x3d, 0x44));
    background.setColorAt(1, QColor(0x1e, 0x20, 0x25));
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(tile, 14, 14);
    painter.setPen(QPen(QColor(255, 255, 255, 230), 3));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(tile.center(), 17, 17);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xff, 0x3b, 0x30));
    painter.drawEllipse(tile.center(), 11, 11);
    return pixmap;
}

}  // namespace

UpdateWindow::UpdateWindow(QString applicationName, QString currentVersion, QWidget* parent)
    : QWidget(parent, Qt::Dialog),
      applicationName_(std::move(applicationName)),
      currentVersion_(std::move(currentVersion)),
      title_(new QLabel(this)),
      message_(new QLabel(this)),
      notesHeading_(new QLabel(QStringLiteral("Release notes:"), this)),
      notes_(new QPlainTextEdit(this)),
      progress_(new QProgressBar(this)),
      detail_(new QLabel(this)),
      buttons_(new QHBoxLayout) {
    setWindowTitle(QStringLiteral("Software Update"));

    auto* icon = new QLabel(this);
    icon->setPixmap(applicationPixmap(devicePixelRatioF()));
    icon->setFixedSize(iconSize, iconSize);

    QFont titleFont = title_->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    title_->setFont(titleFont);
    title_->setWordWrap(true);
    message_->setWordWrap(true);
    // Plain text: feed and error texts are shown literally, never interpreted as rich text.
    message_->setTextFormat(Qt::PlainText);
    QFont headingFont = notesHeading_->font();
    headingFont.setBold(true);
    notesHeading_->setFont(headingFont);
    // Release notes come from the network: shown as plain text, never as markup or links.
    notes_->setReadOnly(true);
    notes_->setMinimumHeight(150);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(8);
    QFont detailFont = detail_->font();
    detailFont.setPointSizeF(detailFont.pointSizeF() * 0.9);
    detail_->setFont(detailFont);
    detail_->setTextFormat(Qt::PlainText);
    detail_->setWordWrap(true);
    detail_->setForegroundRole(QPalette::PlaceholderText);
    detail_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    column->addWidget(title_);
    column->addWidget(message_);
    column->addSpacing(4);
    column->addWidget(notesHeading_);
    column->addWidget(notes_, 1);
    column->addWidget(progress_);
    column->addWidget(detail_);
    column->addStretch();
    column->addSpacing(8);
    buttons_->setSpacing(8);
    buttons_->addStretch();
    // The stretch added first stays at index 0 and pushes the buttons to the right; setStage keeps
    // it when replacing buttons.
    column->addLayout(buttons_);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(18);
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addLayout(column, 1);
    // A fixed width lets setStage derive the height of wrapped text from this width.
    setFixedWidth(500);
}

void UpdateWindow::setStage(Stage stage, const QString& title, const QString& message, const QList<Button>& buttons,
                            const QString& detail) {
    stage_ = stage;
    // Each new stage accepts one fresh answer.
    answered_ = false;
    title_->setText(title);
    message_->setText(message);
    message_->setVisible(!message.isEmpty());
    const bool offering = stage == Stage::updateFound;
    // Notes show only when an update is offered and has notes; notes_ keeps old text in other
    // stages but stays hidden.
    notesHeading_->setVisible(offering && !notes_->toPlainText().isEmpty());
    notes_->setVisible(offering && !notes_->toPlainText().isEmpty());
    progress_->setVisible(stage == Stage::checking || stage == Stage::downloading || stage == Stage::verifying);
    detail_->setText(detail);
    detail_->setVisible(!detail.isEmpty());

    // Removes every item after the stretch, deleting both the button and its layout item.
    while (buttons_->count() > 1) {
        QLayoutItem* item = buttons_->takeAt(1);
        delete item->widget();
        delete item;
    }
    for (const Button& button : buttons) {
        auto* push = new QPushButton(button.text, this);
        push->setDefault(button.isDefault);
        push->setAutoDefault(button.isDefault);
        push->setMinimumWidth(96);
        const Choice choice = button.choice;
        connect(push, &QPushButton::clicked, this, [this, choice] { choose(choice); });
        buttons_->addWidget(push);
        // The window may already be visible, and a child added to a visible widget stays hidden
        // until shown.
        push->show();
        if (button.isDefault) push->setFocus();
    }
    // Wrapped labels need the final width to know their height.
    layout()->activate();
    // heightForWidth returns -1 when the layout has no height-for-width; sizeHint then gives the
    // height.
    resize(width(), heightForWidth(width()) > 0 ? heightForWidth(width()) : sizeHint().height());
}

void UpdateWindow::showChecking() {
    // A range of 0 to 0 makes the bar a busy indicator, set before setStage shows it.
    progress_->setRange(0, 0);
    setStage(Stage::checking, QStringLiteral("Checking for updates…"), QString(),
             {{QStringLiteral("Cancel"), Choice::cancel}});
}

void UpdateWindow::showUpToDate() {
    setStage(Stage::upToDate, QStringLiteral("You’re up to date!"),
             QStringLiteral("%1 %2 is the newest version available.").arg(applicationName_, currentVersion_),
             {{QStringLiteral("OK"), Choice::acknowledge, true}});
}

void UpdateWindow::showUpdateFound(const UpdateItem& item) {
    // Set before setStage, whose notes visibility reads this text.
    notes_->setPlainText(item.notes);
    // With an expected size of -1 progressText gives only the size as a plain byte count; without
    // a feed size there is no detail line.
    setStage(Stage::updateFound, QStringLiteral("A new version of %1 is available!").arg(applicationName_),
             QStringLiteral("%1 %2 is now available — you have %3. Would you like to download it now?")
                 .arg(applicationName_, item.version, currentVersion_),
             {{QStringLiteral("Later"), Choice::later}, {QStringLiteral("Download"), Choice::download, true}},
             item.size ? QStringLiteral("Download size: %1").arg(progressText(*item.size, -1)) : QString());
}

void UpdateWindow::showDownloading(qint64 received, qint64 expected) {
    // Rebuilt only on entering the stage: later calls neither recreate the Cancel button nor reset
    // answered_, so a cancel already given stays the one answer.
    if (stage_ != Stage::downloading)
        setStage(Stage::downloading, QStringLiteral("Downloading update…"), QString(),
                 {{QStringLiteral("Cancel"), Choice::cancel}}, progressText(received, expected));
    if (expected > 0) {
        // The bar counts in thousandths so that sizes beyond an int's range still fit.
        progress_->setRange(0, 1000);
        // Example: 5,000,000 of 40,000,000 bytes sets 125. The min keeps the bar full when more
        // arrives than expected.
        progress_->setValue(static_cast<int>(std::min<qint64>(1000, received * 1000 / expected)));
    } else {
        progress_->setRange(0, 0);
    }
    detail_->setText(progressText(received, expected));
}

void UpdateWindow::showVerifying() {
    // No buttons while verifying; closing the window still counts as cancel.
    progress_->setRange(0, 0);
    setStage(Stage::verifying, QStringLiteral("Verifying update…"),
             QStringLiteral("Checking that the download comes from %1’s developer.").arg(applicationName_), {});
}

void UpdateWindow::showDownloaded(const QString& path) {
    const QFileInfo file(path);
    setStage(Stage::downloaded, QStringLiteral("Update downloaded"),
             QStringLiteral("The new version was verified and saved as “%1” in %2. Install it from there when you "
                            "are ready.")
                 .arg(file.fileName(), file.absolutePath()),
             {{QStringLiteral("Show in Folder"), Choice::showInFolder}, {QStringLiteral("OK"), Choice::acknowledge, true}});
}

void UpdateWindow::showError(const UpdateError& error) {
    // Kinds raised while fetching or saving the download get the download title; the others get
    // the check title.
    const bool duringDownload = error.kind() == UpdateError::Kind::downloadFailed ||
                                error.kind() == UpdateError::Kind::tooLarge ||
                                error.kind() == UpdateError::Kind::badSignature ||
                                error.kind() == UpdateError::Kind::saveFailed;
    setStage(Stage::error,
             duringDownload ? QStringLiteral("Couldn’t download the update")
                            : QStringLiteral("Couldn’t check for updates"),
             error.message(), {{QStringLiteral("OK"), Choice::acknowledge, true}}, error.detail());
}

QString UpdateWindow::progressText(qint64 received, qint64 expected) {
    // The C locale keeps digits and decimal point the same whatever the user's locale.
    const QLocale locale = QLocale::c();
    const auto format = [&](qint64 bytes) {
        return locale.formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
    };
    // A size of zero or less means unknown, so only the received amount is shown.
    if (expected <= 0) return format(received);
    return QStringLiteral("%1 of %2").arg(format(received), format(expected));
}

void UpdateWindow::choose(Choice choice) {
    // showInFolder can be chosen any number of times and does not use up the stage's answer; any
    // other choice counts only once, so a click followed by closing the window emits a single
    // answer.
    if (choice != Choice::showInFolder) {
        if (answered_) return;
        answered_ = true;
    }
    emit chosen(choice);
}

void UpdateWindow::closeEvent(QCloseEvent* event) {
    // The close always goes ahead; the stage's dismissive choice is then emitted, or nothing if
    // the stage was already answered.
    event->accept();
    switch (stage_) {
    case Stage::checking:
    case Stage::downloading:
    case Stage::verifying:
        choose(Choice::cancel);
        break;
    case Stage::updateFound:
        choose(Choice::later);
        break;
    case Stage::upToDate:
    case Stage::downloaded:
    case Stage::error:
        choose(Choice::acknowledge);
        break;
    }
}

}  // namespace uplift
