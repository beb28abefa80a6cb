/*
 * Turns any error into the text users see and logs record: what() of a std::exception, with the
 * number added for system errors, or one fixed generic sentence otherwise.
 */
#include "TamsoEncode/Support/ErrorDescription.h"

#include <cstring>
#include <system_error>

namespace tamso {
namespace {

// What an error that is not a std::exception shows.
constexpr const char* unknownErrorDescription = "The operation couldn’t be completed.";

std::string withCode(std::string text, int code) { return text + " (error " + std::to_string(code) + ")"; }

}  // namespace

std::string describeError(const std::exception& error) {
    // filesystem_error derives from system_error, so a full disk reads as its what() followed by "
    // (error 28)".
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) return withCode(error.what(), system->code().value());
    return error.what();
}

std::string describeError(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& thrown) {
        return describeError(thrown);
    } catch (...) {
    }
    // Reached for a null pointer and for a thrown value that is not a std::exception.
    return unknownErrorDescription;
}

std::string describeSystemError(int code) { return withCode(std::strerror(code), code); }

}  // namespace tamso
