#include "protocol/AddressPolicy.h"

#include <charconv>

#include "model/Text.h"

namespace lumidex {

namespace {

// ws and wss reach the same servers as http and https.
std::string WebScheme(std::string_view scheme) {
  std::string lower = LowerCase(scheme);
  if (lower == "ws") return "http";
  if (lower == "wss") return "https";
  return lower;
}

bool IsSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ';';
}

// A host as URLs carry it, without the brackets of an IPv6 address.
std::string BareHost(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  return LowerCase(host);
}

bool IsHostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
         c == ':' || c == '*';
}

}  // namespace

bool IsBookSchemeName(std::string_view scheme) {
  return SameText(scheme, "mfs") || SameText(scheme, "system");
}

bool IsShowableAddress(std::string_view scheme, std::string_view url) {
  if (IsBookSchemeName(scheme) || SameText(scheme, "http") || SameText(scheme, "https"))
    return true;
  return SameText(url, "about:blank");
}

bool IsDesktopScheme(std::string_view scheme) {
  return SameText(scheme, "http") || SameText(scheme, "https") || SameText(scheme, "mailto");
}

int DefaultPort(std::string_view scheme) {
  const std::string web = WebScheme(scheme);
  if (web == "http") return 80;
  if (web == "https") return 443;
  if (web == "ftp") return 21;
  return -1;
}

TNetworkAccess::TNetworkAccess(std::string_view list) {
  std::size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && IsSeparator(list[i]))
      ++i;
    std::size_t end = i;
    while (end < list.size() && !IsSeparator(list[end]))
      ++end;
    std::string entry = LowerCase(list.substr(i, end - i));
    i = end;
    if (entry.empty()) continue;
    if (entry == "*") {
      any_ = true;
      continue;
    }
    Rule rule;
    if (std::size_t colon = entry.find("://"); colon != std::string::npos) {
      rule.scheme = WebScheme(entry.substr(0, colon));
      entry.erase(0, colon + 3);
      if (!entry.empty() && entry.back() == '/') entry.pop_back();
      rule.port = DefaultPort(rule.scheme);
    }
    // An explicit port ends the entry; a bracketed IPv6 address keeps its own colons.
    const std::size_t colon = entry.rfind(':');
    const std::size_t bracket = entry.rfind(']');
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
      int port = 0;
      const char* first = entry.data() + colon + 1;
      const char* last = entry.data() + entry.size();
      auto [ptr, ec] = std::from_chars(first, last, port);
      if (ec != std::errc() || ptr != last || first == last || port <= 0 || port > 65535) continue;
      rule.port = port;
      entry.erase(colon);
    }
    entry = BareHost(entry);
    if (entry.rfind("*.", 0) == 0) entry.erase(0, 1);  // ".example.com": any subdomain
    if (entry.empty() || entry == ".") continue;
    bool valid = true;
    for (char c : entry)
      valid = valid && IsHostCharacter(c);
    if (!valid || entry.find('*') != std::string::npos) continue;
    rule.host = std::move(entry);
    rules_.push_back(std::move(rule));
  }
}

bool TNetworkAccess::Allows(std::string_view scheme, std::string_view host, int port) const {
  if (any_) return true;
  const std::string web = WebScheme(scheme);
  const std::string lowerHost = BareHost(host);
  if (port < 0) port = DefaultPort(web);
  for (const Rule& rule : rules_) {
    if (!rule.scheme.empty() && rule.scheme != web) continue;
    if (rule.port >= 0 && rule.port != port) continue;
    if (rule.host.front() == '.') {
      const std::string_view suffix = rule.host;
      const bool sub =
          lowerHost.size() > suffix.size() &&
          lowerHost.compare(lowerHost.size() - suffix.size(), suffix.size(), suffix) == 0;
      if (sub || lowerHost == suffix.substr(1)) return true;
    } else if (rule.host == lowerHost) {
      return true;
    }
  }
  return false;
}

}  // namespace lumidex
