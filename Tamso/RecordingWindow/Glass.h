#pragma once

#include "TamsoCore/Workflow/DesktopSettings.h"

#include <QPainterPath>
#include <QPalette>
#include <QPointF>
#include <QRectF>

#include <optional>

class QPainter;

namespace tamso {

// The recording window's glass: a translucent surface edged by its rim. The see-through "clear"
// glass gives way to the denser "regular" glass with increased contrast, and to a solid surface
// when the desktop asks for less transparency or nothing composes translucent windows.
struct GlassStyle {
    enum class Material { clear, regular, solid };
    // The palette's tone, tinted with its glass tint, for glass over the desktop; a dark tone,
    // lighter at the top, for glass over the export's preview.
    enum class Tone { palette, dark };

    Material material = Material::clear;
    bool increasedContrast = false;
    bool interactive = true;  // a soft light follows the pointer (not with reduced motion)
    Tone tone = Tone::palette;

    friend bool operator==(const GlassStyle&, const GlassStyle&) = default;
};

GlassStyle glassStyle(const AccessibilitySettings& settings, bool translucentWindows);

// A capsule with round ends filling `bounds`.
QPainterPath capsulePath(const QRectF& bounds);

// Paints the soft shadow a floating capsule of `bounds` casts; it reaches about 14 points
// beyond the capsule, mostly below it.
void paintCapsuleShadow(QPainter& painter, const QRectF& bounds);

// Paints the glass capsule in `bounds`: its body, the light it catches (a sheen on the palette's
// tone, soft highlights along the edge on the dark one), the light under `pointer` (in the
// painter's coordinates) when interactive, the gradient rim of the palette's tone, the hairline
// and, with increased contrast, a stronger outline.
void paintGlassCapsule(QPainter& painter, const QRectF& bounds, const GlassStyle& style, const QPalette& palette,
                       std::optional<QPointF> pointer = std::nullopt);

}  // namespace tamso
