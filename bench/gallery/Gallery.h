#pragma once

#include <QDir>
#include <QImage>
#include <QString>
#include <QStringList>

class QWidget;

namespace tamso::gallery {

// Where the gallery's pictures go: one PNG per view and state, named after what it shows.
class Gallery {
public:
    explicit Gallery(const QString& outputDirectory);

    // Shows `widget` offscreen at its current size, lets it lay out and paint, and saves what it
    // shows as "<name>.png".
    void shoot(const QString& name, QWidget& widget);
    // Saves an image drawn some other way (an icon, a composed scene) as "<name>.png".
    void save(const QString& name, const QImage& image);
    // Appends `suffix` to the name of every picture from now on ("-dark" for the dark look).
    void setNameSuffix(const QString& suffix) { suffix_ = suffix; }

    const QStringList& written() const { return written_; }

private:
    QDir directory_;
    QStringList written_;
    QString suffix_;
};

// Each subsystem adds its views in a file of its own.
void addShortcutRecorderViews(Gallery& gallery);
void addTrayViews(Gallery& gallery);
// The selection overlays in each mode over a made-up desktop, and the controls panel.
void addSelectionViews(Gallery& gallery);
// The capture panel in every phase, in the normal, reduced-transparency and increased-contrast looks.
void addCapturePanelViews(Gallery& gallery);
void addSettingsViews(Gallery& gallery);

// The export window: waiting, rendering, ready, failed, quick settings, narrow; the recording
// window halfway through its cross-fade between the capture panel and the export window.
void addExportWindowViews(Gallery& gallery);
// The about panel, the main menu and the settings window with its menu bar.
void addLaunchViews(Gallery& gallery);

}  // namespace tamso::gallery
