// The pluggable protocol framework: a process-wide registry of URL schemes, the support object
// through which an owner answers a scheme's requests, and the per-request protocol object that
// builds the whole response at once. The browser is reached through ISchemeRegistrar, so this
// code knows nothing of the browser and tests without it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "model/Dictionary.h"
#include "model/Errors.h"

namespace lumidex {

class EInternetProtocolSupportError : public Exception {
  using Exception::Exception;
};

// What the browser side must do for a scheme that becomes live or goes away.
class ISchemeRegistrar {
 public:
  virtual ~ISchemeRegistrar() = default;
  virtual void RegisterNameSpace(const std::string& scheme) = 0;
  virtual void UnregisterNameSpace(const std::string& scheme) = 0;
};

class TInternetProtocolSupport;

// The one registry of the process: scheme (any case) to its support object.
class TInternetProtocolSupportSession {
 public:
  static TInternetProtocolSupportSession& Instance();

  // The browser side that learns of registrations; none by default (tests, the book tool).
  void SetRegistrar(ISchemeRegistrar* registrar) { registrar_ = registrar; }

  // Throws EInternetProtocolSupportError "Protocol not set" for an empty scheme and the
  // dictionary's duplicate-key error for a scheme that is already registered.
  void Register(std::string_view scheme, TInternetProtocolSupport* support);
  // A scheme that is not registered is no error.
  void Unregister(std::string_view scheme);
  // nullptr when the scheme is not registered.
  TInternetProtocolSupport* FindSupport(std::string_view scheme) const;

 private:
  TInternetProtocolSupportSession();

  TObjectDictionary<TInternetProtocolSupport> supports_;
  ISchemeRegistrar* registrar_ = nullptr;
};

// One scheme and the events that answer its requests. URLs handed to the events are the part
// after the scheme and its colon.
class TInternetProtocolSupport {
 public:
  using GetDataEvent = std::function<void(TInternetProtocolSupport& sender, const std::string& url,
                                          std::string& data)>;
  using CompareURLEvent =
      std::function<void(TInternetProtocolSupport& sender, const std::string& url1, bool& equal,
                         bool ignoreSlashes, const std::string& url2)>;
  using CombineURLEvent =
      std::function<void(TInternetProtocolSupport& sender, const std::string& baseUrl,
                         std::string& result, const std::string& relativeUrl)>;

  TInternetProtocolSupport() = default;
  // Unregisters the scheme.
  ~TInternetProtocolSupport();
  TInternetProtocolSupport(const TInternetProtocolSupport&) = delete;
  TInternetProtocolSupport& operator=(const TInternetProtocolSupport&) = delete;

  bool Registered() const { return registered_; }
  // True registers Protocol() with the session, false unregisters it; no change, no effect.
  void SetRegistered(bool registered);
  const std::string& Protocol() const { return protocol_; }
  // Unregisters first, then takes the name.
  void SetProtocol(std::string_view protocol);

  // Throws EInternetProtocolSupportError "Property OnGetData not assigned" without the event.
  std::string GetData(const std::string& url);
  bool CompareURL(const std::string& url1, const std::string& url2, bool ignoreSlashes);
  // Throws EInternetProtocolSupportError "Property OnCombineURL not assigned".
  std::string CombineURL(const std::string& baseUrl, const std::string& relativeUrl);

  GetDataEvent OnGetData;
  CompareURLEvent OnCompareURL;
  CombineURLEvent OnCombineURL;

 private:
  bool registered_ = false;
  std::string protocol_;
};

// The outcomes of the protocol object, as the browser side reads them.
enum class ProtocolStatus {
  Ok,                  // S_OK
  False,               // S_FALSE: the last bytes were read, or "not equal", or "too small"
  Pending,             // E_PENDING: more bytes follow
  InvalidUrl,          // INET_E_INVALID_URL: no registered scheme
  DataNotAvailable,    // INET_E_DATA_NOT_AVAILABLE
  DefaultAction,       // INET_E_DEFAULT_ACTION
  QueryOptionUnknown,  // INET_E_QUERYOPTION_UNKNOWN
};

// A URL cut into its scheme (before the first ":") and at most 255 characters after it.
struct SplitURL {
  std::string scheme;
  std::string rest;
};
SplitURL SplitProtocolURL(std::string_view url);

// One request: Start builds the whole response; Read hands it out.
class TCustomInternetProtocol {
 public:
  explicit TCustomInternetProtocol(
      TInternetProtocolSupportSession& session = TInternetProtocolSupportSession::Instance())
      : session_(session) {}

  // Splits the URL, decodes "%20" in the rest, asks the scheme's support for the data. A
  // failure of GetData is answered with the error page; an empty answer with one blank.
  ProtocolStatus Start(std::string_view url);
  // Up to count bytes; Pending while bytes remain after them, False once all are read.
  ProtocolStatus Read(void* buffer, std::size_t count, std::size_t& countRead);
  const std::string& Response() const { return response_; }
  std::uint32_t TotalSize() const { return static_cast<std::uint32_t>(response_.size()); }

  // The base's scheme's CombineURL when the relative URL has no scheme or the same one;
  // otherwise the relative URL as it is; then canonicalized. Ok with result (at most
  // resultSize characters) or False with the length needed in resultLength.
  ProtocolStatus CombineUrl(std::string_view base, std::string_view relative,
                            std::size_t resultSize, std::string& result, std::size_t& resultLength);
  // Ok when both URLs have one registered scheme and its support finds them equal.
  ProtocolStatus CompareUrl(std::string_view url1, std::string_view url2, std::uint32_t flags);
  ProtocolStatus ParseUrl() const { return ProtocolStatus::DefaultAction; }
  ProtocolStatus QueryInfo() const { return ProtocolStatus::QueryOptionUnknown; }

 private:
  TInternetProtocolSupportSession& session_;
  std::string response_;
  std::size_t bytesRead_ = 0;
};

// The canonical form of a combined URL: blanks written "%20", which Start decodes again.
std::string CanonicalizeURL(std::string_view url);

// The page served when a request fails; "<", ">" and "&" in the URL and message are written as
// character references, so a crafted name cannot put markup into the page.
std::string ErrorPage(std::string_view url, std::string_view message);

}  // namespace lumidex
