#pragma once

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

}  // namespace tamso
