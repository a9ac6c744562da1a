// What a book may reach: the addresses its scripts may show, what goes to the desktop, and the
// network origins its pages may load from.
#include <gtest/gtest.h>

#include "protocol/AddressPolicy.h"

using namespace lumidex;

TEST(AddressPolicyTest, ShowableAddresses) {
  struct Case {
    const char* scheme;
    const char* url;
    bool showable;
  } cases[] = {
      {"mfs", "mfs:\\page.htm", true},
      {"SYSTEM", "SYSTEM:/logo.bmp", true},
      {"http", "http://example.com/", true},
      {"HTTPS", "HTTPS://example.com/", true},
      {"about", "about:blank", true},
      {"about", "ABOUT:BLANK", true},
      {"about", "about:config", false},
      {"file", "file:///etc/passwd", false},
      {"javascript", "javascript:void(0)", false},
      {"data", "data:text/html,<p>x", false},
      {"view-source", "view-source:file:///etc/passwd", false},
      {"chrome", "chrome://settings", false},
      {"devtools", "devtools://devtools/bundled/inspector.html", false},
      {"blob", "blob:mfs:/x", false},
      {"ftp", "ftp://example.com/", false},
      {"", "page.htm", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsShowableAddress(c.scheme, c.url), c.showable) << c.url;
}

TEST(AddressPolicyTest, DesktopSchemes) {
  for (const char* scheme : {"http", "https", "MAILTO"})
    EXPECT_TRUE(IsDesktopScheme(scheme)) << scheme;
  for (const char* scheme : {"file", "smb", "mfs", "javascript", "ftp", "sftp", "", "data"})
    EXPECT_FALSE(IsDesktopScheme(scheme)) << scheme;
}

TEST(AddressPolicyTest, NetworkAccessList) {
  struct Case {
    const char* list;
    const char* scheme;
    const char* host;
    int port;
    bool allowed;
  } cases[] = {
      {"", "https", "example.com", -1, false},
      {"*", "https", "anything.example", 8443, true},
      {"https://example.com", "https", "example.com", -1, true},
      {"https://example.com", "https", "EXAMPLE.com", 443, true},
      {"https://example.com/", "wss", "example.com", -1, true},
      {"https://example.com", "http", "example.com", -1, false},
      {"https://example.com", "https", "example.com", 8443, false},
      {"https://example.com", "https", "www.example.com", -1, false},
      {"http://127.0.0.1:8080", "http", "127.0.0.1", 8080, true},
      {"http://127.0.0.1:8080", "ws", "127.0.0.1", 8080, true},
      {"http://127.0.0.1:8080", "http", "127.0.0.1", -1, false},
      {"example.com", "http", "example.com", 81, true},
      {"example.com", "https", "example.com", -1, true},
      {"*.example.com", "https", "cdn.example.com", -1, true},
      {"*.example.com", "https", "example.com", -1, true},
      {"*.example.com", "https", "badexample.com", -1, false},
      {"a.test, https://b.test;c.test:99", "http", "c.test", 99, true},
      {"a.test, https://b.test;c.test:99", "https", "b.test", -1, true},
      {"a.test, https://b.test;c.test:99", "http", "c.test", -1, false},
      {"http://[::1]:9000", "http", "::1", 9000, true},
      {"http://[::1]:9000", "http", "[::1]", 9000, true},
      // Entries that do not parse allow nothing.
      {"http://example.com:99999 ex*ample.com example.com:x .", "http", "example.com", -1, false},
      {"http://example.com/path", "http", "example.com", -1, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TNetworkAccess(c.list).Allows(c.scheme, c.host, c.port), c.allowed)
        << c.list << " / " << c.scheme << "://" << c.host << ":" << c.port;
  EXPECT_TRUE(TNetworkAccess(" ;, ").Empty());
  EXPECT_TRUE(TNetworkAccess("x.test *").AllowsAll());
}
