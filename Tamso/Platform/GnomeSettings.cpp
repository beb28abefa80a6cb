/*
 * Wraps one GSettings object for Qt. The constructor opens the schema only if the default schema
 * source knows it, and forwards GSettings' "changed" signal to the Qt signal changed with the key
 * as a QString. The destructor disconnects that handler before it drops its reference. boolean and
 * string return none or empty when no schema opened. gtkSettingsIni stands apart: it concatenates
 * whichever GTK settings files it can read.
 */
#include "Tamso/Platform/GnomeSettings.h"

// GIO's headers have a struct member named like Qt's `signals` keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <QFile>
#include <QStandardPaths>

namespace tamso {
namespace {

// GSettings of a schema; none where the schema is not installed (GSettings aborts the process on
// a schema it does not know).
GSettings* openSettings(const char* schemaID) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    // A null source is treated like a missing schema.
    if (!source) return nullptr;
    // TRUE makes the lookup also search the source's parent sources.
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaID, TRUE);
    if (!schema) return nullptr;
    // The schema is only checked for here; g_settings_new looks it up again by its ID.
    g_settings_schema_unref(schema);
    return g_settings_new(schemaID);
}

bool hasKey(GSettings* settings, const char* key) {
    GSettingsSchema* schema = nullptr;
    // g_object_get hands back its own reference to the schema, which is released below.
    g_object_get(settings, "settings-schema", &schema, nullptr);
    const bool has = schema && g_settings_schema_has_key(schema, key);
    if (schema) g_settings_schema_unref(schema);
    return has;
}

}  // namespace

GnomeSettings::GnomeSettings(const char* schema, QObject* parent) : QObject(parent), settings_(openSettings(schema)) {
    if (!settings_) return;
    // The unary + turns the captureless lambda into a plain function pointer for G_CALLBACK;
    // `self` is the `this` passed at connection.
    const auto changed = +[](GSettings*, gchar* key, gpointer self) {
        emit static_cast<GnomeSettings*>(self)->changed(QString::fromUtf8(key));
    };
    g_signal_connect(settings_, "changed", G_CALLBACK(changed), this);
}

GnomeSettings::~GnomeSettings() {
    if (!settings_) return;
    // Disconnecting by data means no callback can reach this destroyed object, even if the
    // GSettings outlives this unref.
    g_signal_handlers_disconnect_by_data(settings_, this);
    g_object_unref(settings_);
}

std::optional<bool> GnomeSettings::boolean(const char* key) const {
    if (!settings_) return std::nullopt;
    return g_settings_get_boolean(settings_, key) != FALSE;
}

QString GnomeSettings::string(const char* key) const {
    if (!settings_ || !hasKey(settings_, key)) return {};
    // The returned string is newly allocated, so it is freed once it has been copied into the
    // QString.
    gchar* value = g_settings_get_string(settings_, key);
    QString text = QString::fromUtf8(value);
    g_free(value);
    return text;
}

QString gtkSettingsIni() {
    QString contents;
    const QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    for (const QString& path : {QStringLiteral("/etc/gtk-3.0/settings.ini"), configHome + "/gtk-3.0/settings.ini",
                                configHome + "/gtk-4.0/settings.ini"}) {
        QFile file(path);
        // Missing or unreadable files are skipped. A newline follows each file read, so the next
        // file starts on a line of its own.
        if (file.open(QIODevice::ReadOnly)) contents += QString::fromUtf8(file.readAll()) + u'\n';
    }
    return contents;
}

}  // namespace tamso
