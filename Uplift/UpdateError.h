#pragma once

#include <QString>

#include <stdexcept>

namespace uplift {

// Why an update check or download did not end with an update in hand, in words for the user.
class UpdateError : public std::runtime_error {
public:
    enum class Kind {
        notConfigured,    // no feed address or no valid signing key in the settings
        feedUnreachable,  // the feed could not be fetched
        badFeed,          // the feed was fetched but is not a usable update description
        downloadFailed,   // the update file could not be fetched
        tooLarge,         // the server sent more than the feed announced, or than any update may be; it was deleted
        badSignature,     // the update file does not carry a valid signature; it was deleted
        saveFailed,       // the update file could not be written to the downloads folder
    };

    UpdateError(Kind kind, QString detail = {});

    Kind kind() const { return kind_; }
    // The sentence the error window shows.
    QString message() const;
    // What went wrong underneath (a network or file error), for the window's small print; may be empty.
    const QString& detail() const { return detail_; }

    static QString messageFor(Kind kind);

private:
    Kind kind_;
    QString detail_;
};

}  // namespace uplift
