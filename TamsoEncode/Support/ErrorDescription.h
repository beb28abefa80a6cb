#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace tamso {

// The description shown for an error that carries no message of its own: it names the error's
// type and case, e.g. "The operation couldn’t be completed. (WebPAnimationError.encodingFailed)".
inline std::string genericErrorDescription(std::string_view type, std::string_view caseName) {
    std::string text = "The operation couldn’t be completed. (";
    text += type;
    text += '.';
    text += caseName;
    text += ')';
    return text;
}

// The description of any error, as the user reads it and the log records it: what() of a
// std::exception, followed for a system error (a file system's among them) by its error number,
// as in "… No space left on device (error 28)"; for anything else, the platform's generic words.
std::string describeError(const std::exception& error);
std::string describeError(const std::exception_ptr& error);

// The system's text for the errno value `code`, followed by the number: "Permission denied (error 13)".
std::string describeSystemError(int code);

}  // namespace tamso
