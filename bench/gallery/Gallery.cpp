#include "Gallery.h"

#include <QApplication>
#include <QWidget>

#include <stdexcept>

namespace tamso::gallery {

Gallery::Gallery(const QString& outputDirectory) : directory_(outputDirectory) {
    if (!directory_.mkpath("."))
        throw std::runtime_error("cannot create " + outputDirectory.toStdString());
}

void Gallery::shoot(const QString& name, QWidget& widget) {
    widget.show();
    // Layouts, polish and queued updates settle over a few turns of the event loop.
    for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
    save(name, widget.grab().toImage());
}

void Gallery::save(const QString& name, const QImage& image) {
    const QString path = directory_.filePath(name + suffix_ + ".png");
    if (!image.save(path, "PNG")) throw std::runtime_error("cannot write " + path.toStdString());
    written_.append(path);
}

}  // namespace tamso::gallery
