#include "protocol/ContentType.h"

#include <array>

#include "model/StorePath.h"
#include "model/Text.h"

namespace lumidex {

namespace {

struct Known {
  std::string_view extension;
  std::string_view type;
};

constexpr std::array kByExtension{
    Known{".htm", "text/html"},
    Known{".html", "text/html"},
    Known{".xhtml", "application/xhtml+xml"},
    Known{".css", "text/css"},
    Known{".js", "text/javascript"},
    Known{".mjs", "text/javascript"},
    Known{".json", "application/json"},
    Known{".txt", "text/plain"},
    Known{".xml", "text/xml"},
    Known{".vbs", "text/plain"},
    Known{".svg", "image/svg+xml"},
    Known{".png", "image/png"},
    Known{".gif", "image/gif"},
    Known{".jpg", "image/jpeg"},
    Known{".jpeg", "image/jpeg"},
    Known{".bmp", "image/bmp"},
    Known{".ico", "image/x-icon"},
    Known{".webp", "image/webp"},
    Known{".woff", "font/woff"},
    Known{".woff2", "font/woff2"},
    Known{".ttf", "font/ttf"},
    Known{".otf", "font/otf"},
    Known{".mp3", "audio/mpeg"},
    Known{".wav", "audio/wav"},
    Known{".ogg", "audio/ogg"},
    Known{".mid", "audio/midi"},
    Known{".mp4", "video/mp4"},
    Known{".webm", "video/webm"},
    Known{".pdf", "application/pdf"},
};

bool StartsWith(std::string_view data, std::string_view prefix) {
  return data.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string ContentTypeOf(std::string_view path, std::string_view data) {
  const std::string extension = LowerCase(ExtractFileExt(NormalizeSlashes(path)));
  for (const Known& known : kByExtension)
    if (known.extension == extension) return std::string(known.type);

  if (StartsWith(data, "\x89PNG")) return "image/png";
  if (StartsWith(data, "GIF8")) return "image/gif";
  if (StartsWith(data, "\xFF\xD8\xFF")) return "image/jpeg";
  if (StartsWith(data, "BM")) return "image/bmp";
  std::size_t first = data.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && data[first] == '<') return "text/html";
  return "application/octet-stream";
}

}  // namespace lumidex
