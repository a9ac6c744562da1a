// The media type a browser should give a served file, as a user expects of local files: by
// the name's extension first, then by the first bytes.
#pragma once

#include <string>
#include <string_view>

namespace lumidex {

// "text/html" for .htm and .html, the usual types for style sheets, scripts, images, fonts and
// media; otherwise "text/html" for content that starts with "<" (after blanks), an image type
// for a known image signature, and "application/octet-stream" for anything else.
std::string ContentTypeOf(std::string_view path, std::string_view data);

}  // namespace lumidex
