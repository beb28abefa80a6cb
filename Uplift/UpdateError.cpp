/*
 * Maps each error kind to the sentence shown to the user and uses that same sentence as the
 * exception's what() text, keeping the technical detail apart.
 */
#include "Uplift/UpdateError.h"

namespace uplift {

UpdateError::UpdateError(Kind kind, QString detail)
    : std::runtime_error(messageFor(kind).toStdString()), kind_(kind), detail_(std::move(detail)) {}

QString UpdateError::message() const { return messageFor(kind_); }

QString UpdateError::messageFor(Kind kind) {
    switch (kind) {
    case Kind::notConfigured:
        return QStringLiteral("Updates are not set up for this copy of the application.");
    case Kind::feedUnreachable:
        return QStringLiteral("The update server could not be reached. Check your internet connection and try again later.");
    case Kind::badFeed:
        return QStringLiteral("The update server sent information that could not be read. Try again later.");
    case Kind::downloadFailed:
        return QStringLiteral("The update could not be downloaded. Check your internet connection and try again later.");
    case Kind::tooLarge:
        return QStringLiteral("The update server sent a larger file than expected, so the download was stopped and "
                              "deleted.");
    case Kind::badSignature:
        return QStringLiteral("The downloaded update does not carry its developer’s signature, so it was deleted. "
                              "It may have been damaged or tampered with.");
    case Kind::saveFailed:
        return QStringLiteral("The update could not be saved to your Downloads folder.");
    }
    // Reached only for a value outside the listed kinds, which yields an empty message.
    return {};
}

}  // namespace uplift
