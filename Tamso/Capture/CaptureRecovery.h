#pragma once

#include "TamsoCore/Capture/CaptureFailure.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tamso {

// What became of one leftover capture.
struct RecoveredCapture {
    std::filesystem::path stagingURL;  // the hidden folder it was found in
    std::filesystem::path packageURL;  // where its pixels are now
    bool published = false;            // false: kept visible as "(unpublished)", `reason` says why
    std::string reason;
};

// Publishes the captures that processes which are gone left in their hidden staging folders in
// `folder` (a crash, a kill, a power cut): each one whose movie reads becomes a Recording package
// in `folder` under its own name, or the next free one, with the clicks and pointer samples that
// were kept beside the movie, or with none; the journal of those is deleted once they are
// published. The movie keeps its complete fragments, and the recording ends where the movie does.
// A folder whose movie never completed a fragment holds nothing to publish: what Tamso wrote in
// it is removed, and the folder with it. Folders of captures still running (in this or another
// process), folders of other users, movies that are links or not regular files, and movies that
// cannot be read are left as they are. Never throws; use from any thread.
std::vector<RecoveredCapture> recoverInterruptedCaptures(const std::filesystem::path& folder);

// What the user is told of `recovered`, with the recording to reveal; none when nothing was
// recovered. A capture that could not be published comes first, with its reason and where it was
// kept; else the one recording published, by its name, or how many were and where.
std::optional<CaptureFailure> recoveryAnnouncement(const std::vector<RecoveredCapture>& recovered);

}  // namespace tamso
