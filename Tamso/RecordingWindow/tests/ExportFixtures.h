#pragma once

#include "TamsoCore/Session/ExportSession.h"
#include "TamsoEncode/Export/ExportValues.h"
#include "TamsoEncode/Recording/Recording.h"
#include "TamsoEncode/tests/support/RecordingFixture.h"

#include <filesystem>
#include <memory>

namespace tamso::testing {

// A small real recording in `folder`: `frames` frames at 10 per second of the moving pattern,
// `width` × `height` points, with one click.
Recording exportFixtureRecording(const TemporaryDirectory& folder, int frames = 10, int width = 160, int height = 120);

// `recording` rendered by the real engine into `format` at its original size, into "exports"
// inside the recording's folder.
Export renderFixtureExport(const Recording& recording, ExportFormat format);

// A started session over the real engine for `recording`, sharing into `workspace`, with
// default settings in `format` and automatic generation off; `generate` renders its first export
// and waits until it is ready.
std::shared_ptr<ExportSession> makeSession(const Recording& recording, const std::filesystem::path& workspace,
                                           ExportFormat format = ExportFormat::gif);
// Generates and waits (generously) until the session has finished; false if it did not.
bool generateAndWait(ExportSession& session);

}  // namespace tamso::testing
