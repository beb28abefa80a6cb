#pragma once

#include "TamsoEncode/Export/ExportValues.h"
#include "TamsoEncode/Recording/Recording.h"

#include <QObject>
#include <QSettings>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace tamso {

// The output width choices of the export settings, in the order the settings offer them.
class ExportResolutionChoice {
public:
    enum Value : std::uint8_t { compact, half, standard, oneAndHalf, retina, original };

    static const std::array<ExportResolutionChoice, 6> allCases;

    constexpr ExportResolutionChoice(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // The choice named exactly by `raw` (its case name); none for any other text.
    static std::optional<ExportResolutionChoice> fromRawValue(std::string_view raw);

    std::string_view rawValue() const;
    // The caption the settings show ("800 pixels wide", "0.5×", …).
    std::string_view title() const;

    // The width to export `recording` at: 800 pixels, a multiple of the capture's width in points
    // (truncated toward zero), or the original size — also for a multiple too large to be a
    // width, which could only render at the source's own width anyway.
    ExportResolution output(const Recording& recording) const;

private:
    Value value_;
};

inline constexpr std::array<ExportResolutionChoice, 6> ExportResolutionChoice::allCases{
    ExportResolutionChoice::compact,    ExportResolutionChoice::half,   ExportResolutionChoice::standard,
    ExportResolutionChoice::oneAndHalf, ExportResolutionChoice::retina, ExportResolutionChoice::original};

// The user's export settings, kept in the settings store as one JSON value (bytes) under
// "exportSettings" and turned into the engine's ExportIntent for a recording. One per run,
// shared by every export session. Observable: `changed` is emitted whenever the settings value
// changes, whichever setting it was. Use on the main thread.
class ExportPreferences : public QObject {
    Q_OBJECT

public:
    using Resolution = ExportResolutionChoice;

    // Loads the settings from `defaults` (none: nothing is read or written). Unreadable stored
    // settings give the defaults; a legacy "exportFormat" of "gif", "mp4" or "webp" then chooses
    // the format. Loading writes nothing.
    explicit ExportPreferences(std::shared_ptr<QSettings> defaults, QObject* parent = nullptr);

    ExportFormat format() const { return values_.format; }
    Resolution resolution() const { return values_.resolution; }
    double quality() const { return values_.quality; }
    CursorTreatment cursor() const { return values_.cursor; }
    bool autoZoom() const { return values_.autoZoom; }
    bool clickRipples() const { return values_.clickRipples; }
    bool automaticallyGenerate() const { return values_.automaticallyGenerate; }

    // Each setter does nothing for the current value; otherwise it changes the value, emits
    // `changed`, stores all seven settings and calls the change hook.
    void setFormat(ExportFormat format);
    void setResolution(Resolution resolution);
    // A quality that is not finite becomes 0.5; others are limited to 0…1.
    void setQuality(double quality);
    void setCursor(CursorTreatment cursor);
    void setAutoZoom(bool autoZoom);
    void setClickRipples(bool clickRipples);
    void setAutomaticallyGenerate(bool automaticallyGenerate);

    // The hook called after every effective change, replacing (and releasing) the previous one.
    // The newest export session installs its own.
    void setDidChange(std::function<void()> didChange) { didChange_ = std::move(didChange); }

    // What to export `recording` with: every setting but automatic generation, the quality
    // limited to 0…1 (NaN gives 0) and the resolution worked out for the recording.
    ExportIntent intent(const Recording& recording) const;

signals:
    void changed();

private:
    struct Values {
        ExportFormat format = ExportFormat::gif;
        Resolution resolution = Resolution::compact;
        double quality = 0.5;
        CursorTreatment cursor = CursorTreatment::actual;
        bool autoZoom = true;
        bool clickRipples = true;
        bool automaticallyGenerate = false;
    };

    template <typename T>
    void update(T Values::*field, T value);
    void store() const;

    static std::optional<Values> decodeValues(const QByteArray& data);

    Values values_;
    std::shared_ptr<QSettings> defaults_;
    std::function<void()> didChange_;
};

}  // namespace tamso
