#pragma once

#include "Uplift/UpdateError.h"
#include "Uplift/UpdateFeed.h"

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QProgressBar;

namespace uplift {

// The one window of an update session; it changes with the session's stage. Closing it counts
// as the stage's dismissive answer (cancel, later or OK).
class UpdateWindow : public QWidget {
    Q_OBJECT

public:
    enum class Stage { checking, upToDate, updateFound, downloading, verifying, downloaded, error };
    enum class Choice { cancel, acknowledge, download, later, showInFolder };

    UpdateWindow(QString applicationName, QString currentVersion, QWidget* parent = nullptr);

    void showChecking();
    void showUpToDate();
    void showUpdateFound(const UpdateItem& item);
    void showDownloading(qint64 received, qint64 expected);
    void showVerifying();
    void showDownloaded(const QString& path);
    void showError(const UpdateError& error);

    Stage stage() const { return stage_; }

    // "12.3 MB of 40.0 MB", "512 KB", in decimal units as file managers show sizes.
    static QString progressText(qint64 received, qint64 expected);

signals:
    void chosen(UpdateWindow::Choice choice);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Button {
        QString text;
        Choice choice;
        bool isDefault = false;
    };
    void setStage(Stage stage, const QString& title, const QString& message, const QList<Button>& buttons,
                  const QString& detail = {});
    void choose(Choice choice);

    QString applicationName_;
    QString currentVersion_;
    Stage stage_ = Stage::checking;
    bool answered_ = false;
    QLabel* title_;
    QLabel* message_;
    QLabel* notesHeading_;
    QPlainTextEdit* notes_;
    QProgressBar* progress_;
    QLabel* detail_;
    QHBoxLayout* buttons_;
};

}  // namespace uplift
