/*
 * Loads the capture settings from a QSettings store once at construction and writes each one back
 * on every assignment. Reading never throws: missing, mistyped or undecodable values fall back to
 * defaults, and decoding errors are logged. Setters go through one helper that emits the
 * property's signal only on a real change; the store write happens afterwards. The hot-key setter
 * also calls the hook the hub installs.
 */
#include "Tamso/Shell/AppPreferences.h"

#include "TamsoCore/Support/Logging.h"
#include "TamsoCore/Workflow/AppWorkflow.h"
#include "TamsoCore/Workflow/SaveDirectory.h"

#include <QStandardPaths>

#include <exception>

namespace tamso {
namespace {

namespace fs = std::filesystem;

// Renaming a key leaves the values already stored under the old one unread, so they fall back to
// their defaults.
constexpr const char* countdownKey = "captureCountdown";
constexpr const char* hotKeyKey = "captureHotKey";
constexpr const char* saveDirectoryKey = "captureSaveDirectory";
constexpr const char* lastTargetKey = "captureLastTarget";

// The store holds bytes under the JSON keys; anything else there counts as nothing.
std::optional<QByteArray> storedData(const QSettings& settings, const char* key) {
    const QVariant value = settings.value(key);
    // A value of any other type under the key, such as text, is treated as absent.
    if (value.typeId() != QMetaType::QByteArray) return std::nullopt;
    return value.toByteArray();
}

CaptureCountdown readCountdown(const QSettings& settings) {
    const QVariant value = settings.value(countdownKey);
    bool isInteger = false;
    const int seconds = value.toInt(&isInteger);
    // A missing value or one that is not an integer gives three seconds; so does an integer that
    // fromRawValue refuses.
    if (!value.isValid() || !isInteger) return CaptureCountdown::three;
    return CaptureCountdown::fromRawValue(seconds).value_or(CaptureCountdown::three);
}

HotKeyShortcut readHotKey(const QSettings& settings) {
    if (const std::optional<QByteArray> data = storedData(settings, hotKeyKey)) {
        try {
            // Only a decoded shortcut is returned; a missing key, non-byte data, an empty decode
            // or a decoding error all end at the default.
            if (auto shortcut = HotKeyShortcut::decode(std::string_view(data->constData(), data->size())))
                return *shortcut;
        } catch (const HotKeyShortcutDecodingError& error) {
            qCWarning(lcShell, "The stored recording shortcut is replaced by the default: %s", error.what());
        }
    }
    return HotKeyShortcut::defaultShortcut();
}

fs::path readSaveDirectory(const QSettings& settings) {
    const QString path = settings.value(saveDirectoryKey).toString();
    // An empty path would put recordings in whatever folder the application was started from.
    if (path.isEmpty()) return AppWorkflow::defaultSaveDirectory();
    // Non-empty text is resolved against the home directory by resolveSaveDirectory.
    return resolveSaveDirectory(path.toStdString(), homeDirectory());
}

std::optional<CaptureTarget> decodeTarget(const QByteArray& data) {
    // storeLastTarget writes "null" for no target, and trimming also accepts it with surrounding
    // whitespace.
    if (data.trimmed() == "null") return std::nullopt;  // no target was chosen
    try {
        return CaptureTarget::decode(std::string_view(data.constData(), data.size()));
    } catch (const std::exception& error) {
        qCWarning(lcShell, "The stored capture target is dropped: %s", error.what());
        // Any exception from decoding is caught here, so a corrupt key never fails construction.
        return std::nullopt;  // broken JSON or a target of another shape
    }
}

// The explicit size copies every byte of the encoded text, including any zero bytes.
QByteArray bytes(const std::string& text) { return QByteArray(text.data(), static_cast<qsizetype>(text.size())); }

// Stores `value`, telling observers through `changed` only when it differs from the current one.
template <typename T>
void assign(AppPreferences* preferences, T& field, T value, void (AppPreferences::*changed)()) {
    // An equal value is still moved into the field, but no signal is emitted.
    if (field == value) {
        field = std::move(value);
        return;
    }
    field = std::move(value);
    emit(preferences->*changed)();
}

}  // namespace

AppPreferences::AppPreferences(std::shared_ptr<QSettings> defaults, QObject* parent)
    : QObject(parent),
      defaults_(std::move(defaults)),
      exports_(std::make_shared<ExportPreferences>(defaults_)) {
    // These are read straight into the fields, bypassing the setters, so nothing is written and no
    // signal is emitted.
    countdown_ = readCountdown(*defaults_);
    hotKey_ = readHotKey(*defaults_);
    saveDirectory_ = readSaveDirectory(*defaults_);
    // Goes through the setter, so the stored target is written back re-encoded, or as null when
    // undecodable; nothing is connected yet to hear the signal.
    if (const std::optional<QByteArray> data = storedData(*defaults_, lastTargetKey)) setLastTarget(decodeTarget(*data));
}

void AppPreferences::setCountdown(CaptureCountdown countdown) {
    assign(this, countdown_, countdown, &AppPreferences::countdownChanged);
    // Written even when unchanged, like every other setter.
    storeCountdown();
}

void AppPreferences::setHotKey(std::optional<HotKeyShortcut> hotKey) {
    assign(this, hotKey_, std::move(hotKey), &AppPreferences::hotKeyChanged);
    storeHotKey();
    // Called after the store is written, on every assignment, with the value now held.
    if (hotKeyDidChange_) hotKeyDidChange_(hotKey_);
}

void AppPreferences::setSaveDirectory(std::filesystem::path saveDirectory) {
    assign(this, saveDirectory_, std::move(saveDirectory), &AppPreferences::saveDirectoryChanged);
    storeSaveDirectory();
}

void AppPreferences::setLastTarget(std::optional<CaptureTarget> lastTarget) {
    assign(this, lastTarget_, std::move(lastTarget), &AppPreferences::lastTargetChanged);
    storeLastTarget();
}

void AppPreferences::storeCountdown() { defaults_->setValue(countdownKey, countdown_.rawValue()); }

void AppPreferences::storeHotKey() { defaults_->setValue(hotKeyKey, bytes(HotKeyShortcut::encode(hotKey_))); }

void AppPreferences::storeSaveDirectory() {
    defaults_->setValue(saveDirectoryKey, QString::fromStdString(saveDirectory_.string()));
}

void AppPreferences::storeLastTarget() {
    try {
        // If encoding throws, setValue is never reached: the store keeps the old target while
        // lastTarget_ already holds the new one.
        defaults_->setValue(lastTargetKey, bytes(lastTarget_ ? lastTarget_->encoded() : std::string("null")));
    } catch (const CaptureTargetEncodingError& error) {
        // A target JSON cannot hold leaves the stored one as it was.
        qCWarning(lcShell, "The capture target is not stored: %s", error.what());
    }
}

const std::vector<std::filesystem::path>& AppPreferences::saveDirectoryChoices() {
    // Built on the first call; the system folders are looked up once and kept for the rest of the
    // process.
    static const std::vector<fs::path> choices{
        AppWorkflow::defaultSaveDirectory(),
        fs::path(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString()),
        fs::path(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation).toStdString()),
    };
    return choices;
}

}  // namespace tamso
