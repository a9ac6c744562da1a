// Which addresses a book may reach: what its scripts may show in a browser, what may be handed
// to the desktop, and which network origins its pages may load from. Books are untrusted: every
// way a book drives a browser or the desktop goes through these rules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumidex {

// True for the book's own schemes ("mfs", "system"), any case.
bool IsBookSchemeName(std::string_view scheme);

// A browser may be sent to the book's pages, to web pages (http, https) and to the empty page
// "about:blank"; never to local files, script, data, blob, source views or the browser's own
// pages. `scheme` is the parsed scheme (any case), `url` the whole address (for about:blank).
bool IsShowableAddress(std::string_view scheme, std::string_view url);

// Only web (http, https) and mail (mailto) addresses go to the desktop's opener.
bool IsDesktopScheme(std::string_view scheme);

// The network origins a book's pages may load from, as System.xml's NetworkAccess lists them:
// entries separated by blanks, commas or semicolons; "*" allows every origin; an entry is an
// origin ("https://fonts.example.com", "http://127.0.0.1:8080") or a bare host
// ("example.com", "*.example.com" for its subdomains too) that stands for any scheme and port.
// Unparseable entries allow nothing. Without entries nothing is allowed.
class TNetworkAccess {
 public:
  TNetworkAccess() = default;
  explicit TNetworkAccess(std::string_view list);

  // Whether a request to scheme://host:port may leave the machine for a book page. WebSocket
  // schemes count as their web counterparts (ws as http, wss as https); port -1 is the
  // scheme's default port.
  bool Allows(std::string_view scheme, std::string_view host, int port) const;
  bool AllowsAll() const { return any_; }
  bool Empty() const { return !any_ && rules_.empty(); }

 private:
  struct Rule {
    std::string scheme;  // empty: any
    std::string host;    // lower case; starts with "." for a subdomain pattern
    int port = -1;       // -1: any (a bare host) or the scheme's default (an origin)
  };
  std::vector<Rule> rules_;
  bool any_ = false;
};

// The default port of a network scheme (http/ws 80, https/wss 443, ftp 21); -1 when unknown.
int DefaultPort(std::string_view scheme);

}  // namespace lumidex
