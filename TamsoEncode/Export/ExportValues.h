#pragma once

#include "TamsoEncode/Support/Geometry.h"
#include "TamsoEncode/Support/Image.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

namespace tamso {

// The plain values that travel between the workflow, the views and the exporter: immutable,
// freely copied across threads.

enum class ExportFormat { gif, mp4, webp };

inline constexpr std::array<ExportFormat, 3> allExportFormats{ExportFormat::gif, ExportFormat::mp4,
                                                              ExportFormat::webp};

std::string_view rawValue(ExportFormat format);
std::optional<ExportFormat> exportFormatFromRawValue(std::string_view raw);
std::string_view fileExtension(ExportFormat format);

// Encoded as the raw string; decoding an unknown string throws nlohmann::json::type_error.
void to_json(nlohmann::json& json, ExportFormat format);
void from_json(const nlohmann::json& json, ExportFormat& format);

// How large the pointer is drawn.
enum class CursorTreatment { actual, large, huge };

inline constexpr std::array<CursorTreatment, 3> allCursorTreatments{CursorTreatment::actual, CursorTreatment::large,
                                                                    CursorTreatment::huge};

std::string_view rawValue(CursorTreatment treatment);
std::optional<CursorTreatment> cursorTreatmentFromRawValue(std::string_view raw);

// The factor by which the pointer artwork is drawn larger than its point size.
double pointerScale(CursorTreatment treatment);

void to_json(nlohmann::json& json, CursorTreatment treatment);
void from_json(const nlohmann::json& json, CursorTreatment& treatment);

// A requested output width in pixels, or the source's own width.
class ExportResolution {
public:
    enum class Case { width, original };

    static ExportResolution width(std::int64_t pixels) { return ExportResolution(Case::width, pixels); }
    static ExportResolution original() { return ExportResolution(Case::original, 0); }

    Case kind() const { return kind_; }
    // The payload of `width`; 0 for `original`.
    std::int64_t requestedWidth() const { return requestedWidth_; }

    // The output size for a source of `source` pixels: both sides even and at least 2, the
    // width never beyond the source's, the height following the source's aspect.
    Size pixelSize(Size source) const;

    friend bool operator==(const ExportResolution&, const ExportResolution&) = default;

private:
    ExportResolution(Case kind, std::int64_t requestedWidth) : kind_(kind), requestedWidth_(requestedWidth) {}

    Case kind_;
    std::int64_t requestedWidth_;
};

// What the user asked for. Quality is kept within 0…1; a NaN quality becomes 0.
class ExportIntent {
public:
    ExportIntent(ExportFormat format, double quality, bool autoZoom, CursorTreatment cursor,
                 std::optional<ExportResolution> resolution, bool clickRipples);

    ExportFormat format() const { return format_; }
    double quality() const { return quality_; }
    bool autoZoom() const { return autoZoom_; }
    CursorTreatment cursor() const { return cursor_; }
    const std::optional<ExportResolution>& resolution() const { return resolution_; }
    bool clickRipples() const { return clickRipples_; }

    friend bool operator==(const ExportIntent&, const ExportIntent&) = default;

private:
    ExportFormat format_;
    double quality_;
    bool autoZoom_;
    CursorTreatment cursor_;
    std::optional<ExportResolution> resolution_;
    bool clickRipples_;
};

// The two user choices every number of a render follows from.
struct ExportPreset {
    double quality = 0;
    std::optional<ExportResolution> resolution;

    friend bool operator==(const ExportPreset&, const ExportPreset&) = default;
};

// The pointer image drawn into exports: `pointSize` is the size in points the image stands
// for, `hotspot` the click point in points from the image's top left.
struct CursorArtwork {
    BGRAImage image;
    Size pointSize;
    Point hotspot;
};

struct ExportSpecification {
    Size pixelSize;
    double frameRate = 0;
    double duration = 0;

    friend bool operator==(const ExportSpecification&, const ExportSpecification&) = default;
};

// A predicted export; no bytes when there is no prediction (WebP).
struct ExportEstimate {
    std::optional<std::int64_t> bytes;
    ExportSpecification specification;

    friend bool operator==(const ExportEstimate&, const ExportEstimate&) = default;
};

struct ExportProgress {
    double fraction = 0;
    std::optional<std::int64_t> bytes;  // output written so far, when the renderer knows it

    friend bool operator==(const ExportProgress&, const ExportProgress&) = default;
};

// A finished export.
struct Export {
    std::filesystem::path url;
    ExportFormat format = ExportFormat::gif;
    std::int64_t bytes = 0;
    ExportSpecification specification;

    friend bool operator==(const Export&, const Export&) = default;
};

}  // namespace tamso

template <>
struct std::hash<tamso::ExportResolution> {
    std::size_t operator()(const tamso::ExportResolution& resolution) const noexcept;
};
