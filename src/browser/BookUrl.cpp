#include "browser/BookUrl.h"

#include "model/Text.h"

namespace lumidex {

namespace {

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
int HexValue(char c) {
  return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// Escapes the browser itself writes into a path; an author's other escapes stay.
bool BrowserEscaped(unsigned char byte) {
  return byte < 0x20 || byte >= 0x80 || byte == ' ' || byte == '"' || byte == '<' || byte == '>' ||
         byte == '`' || byte == '{' || byte == '}' || byte == '\\' || byte == 0x7F;
}

}  // namespace

bool IsBookScheme(const QString& scheme) {
  return scheme.compare("mfs", Qt::CaseInsensitive) == 0 ||
         scheme.compare("system", Qt::CaseInsensitive) == 0;
}

QString FromCp1252(std::string_view text) {
  std::u16string utf16 = Cp1252ToUtf16(text);
  return QString::fromUtf16(utf16.data(), static_cast<qsizetype>(utf16.size()));
}

std::string ToCp1252(const QString& text) {
  return Utf16ToCp1252(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                           static_cast<std::size_t>(text.size())));
}

QUrl BrowserUrl(std::string_view systemUrl) {
  const QString text = FromCp1252(systemUrl);
  const qsizetype colon = text.indexOf(':');
  if (colon <= 0 || !IsBookScheme(text.left(colon))) return QUrl(text, QUrl::TolerantMode);
  QString rest = text.mid(colon + 1);
  QString fragment, query;
  if (qsizetype hash = rest.indexOf('#'); hash >= 0) {
    fragment = rest.mid(hash + 1);
    rest.truncate(hash);
  }
  if (qsizetype question = rest.indexOf('?'); question >= 0) {
    query = rest.mid(question + 1);
    rest.truncate(question);
  }
  rest.replace('\\', '/');
  if (!rest.startsWith('/')) rest.prepend('/');  // the browser has no notion of a folder
  // A book address has no host: "mfs://x/y" is the path //x/y, whose first name is empty.
  if (rest.startsWith("//")) rest.replace(1, 1, "%2F");
  QUrl url;
  url.setScheme(text.left(colon));
  url.setPath(rest, QUrl::TolerantMode);
  if (!query.isNull()) url.setQuery(query, QUrl::TolerantMode);
  if (!fragment.isNull()) url.setFragment(fragment, QUrl::TolerantMode);
  return url;
}

std::string RequestPath(const QUrl& url) {
  QByteArray encoded = url.path(QUrl::FullyEncoded).toUtf8();
  if (url.authority().size() > 0 || url.toString().contains(":"
                                                            "//"))
    encoded.prepend("//" + url.authority(QUrl::FullyEncoded).toUtf8());
  QByteArray bytes;
  bytes.reserve(encoded.size());
  for (qsizetype i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    if (c == '%' && i + 2 < encoded.size() && IsHex(encoded[i + 1]) && IsHex(encoded[i + 2])) {
      const auto byte =
          static_cast<unsigned char>(HexValue(encoded[i + 1]) * 16 + HexValue(encoded[i + 2]));
      if (BrowserEscaped(byte)) {
        bytes.append(static_cast<char>(byte));
        i += 2;
        continue;
      }
    }
    bytes.append(c);
  }
  return ToCp1252(QString::fromUtf8(bytes));
}

std::string SystemUrl(const QUrl& url) {
  if (!IsBookScheme(url.scheme())) return url.toString(QUrl::FullyEncoded).toStdString();
  std::string path = RequestPath(url);
  for (char& c : path)
    if (c == '/') c = '\\';
  return ToCp1252(url.scheme()) + ":" + path;
}

}  // namespace lumidex
