#pragma once

#include <QObject>
#include <QString>

#include <optional>

typedef struct _GSettings GSettings;

namespace tamso {

// One schema of GNOME's settings (GSettings, such as "org.gnome.desktop.interface"), read as it is
// now and followed as the desktop changes it. Where the schema is not installed every key reads
// as none and nothing ever changes. Main thread only.
class GnomeSettings : public QObject {
    Q_OBJECT

public:
    explicit GnomeSettings(const char* schema, QObject* parent = nullptr);
    ~GnomeSettings() override;
    GnomeSettings(const GnomeSettings&) = delete;
    GnomeSettings& operator=(const GnomeSettings&) = delete;

    std::optional<bool> boolean(const char* key) const;
    // Empty when the schema or the key is missing (older schemas lack newer keys).
    QString string(const char* key) const;

signals:
    // `key` changed. GSettings announces a key only once it has been read.
    void changed(const QString& key);

private:
    GSettings* settings_ = nullptr;
};

// GTK's settings.ini as GTK reads it: the system's, then the user's for GTK 3 and 4, one after the
// other; empty when there is none.
QString gtkSettingsIni();

}  // namespace tamso
