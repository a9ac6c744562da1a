#include "protocol/ProtocolSupport.h"

#include <cstring>

#include "model/Text.h"

namespace lumidex {

namespace {

constexpr std::size_t kMaxRest = 255;

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Element content only: quotes stay, so ordinary messages read exactly as they are.
std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

SplitURL SplitProtocolURL(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return {"", std::string(url.substr(0, kMaxRest))};
  return {std::string(url.substr(0, colon)), std::string(url.substr(colon + 1, kMaxRest))};
}

std::string CanonicalizeURL(std::string_view url) {
  return ReplaceAll(std::string(url), " ", "%20");
}

std::string ErrorPage(std::string_view url, std::string_view message) {
  return FormatMessage(Msg::ProtocolErrorPage, {EscapeHtml(url), EscapeHtml(message)});
}

// --- Session ---------------------------------------------------------------------------------

TInternetProtocolSupportSession::TInternetProtocolSupportSession()
    : supports_(KeyCase::Insensitive, KeyOrder::Sorted, Ownership::Borrowed) {}

TInternetProtocolSupportSession& TInternetProtocolSupportSession::Instance() {
  static TInternetProtocolSupportSession session;
  return session;
}

void TInternetProtocolSupportSession::Register(std::string_view scheme,
                                               TInternetProtocolSupport* support) {
  if (scheme.empty()) Raise<EInternetProtocolSupportError>(Msg::ProtocolNotSet);
  if (supports_.Exists(scheme))  // refused before the browser hears of it
    Raise<EDictionaryError>(Msg::DictionaryDuplicate, {"TDictionary.Add", scheme});
  if (registrar_ != nullptr) registrar_->RegisterNameSpace(std::string(scheme));
  supports_.Add(scheme, support);
}

void TInternetProtocolSupportSession::Unregister(std::string_view scheme) {
  supports_.Delete(scheme);
  if (registrar_ != nullptr) registrar_->UnregisterNameSpace(std::string(scheme));
}

TInternetProtocolSupport* TInternetProtocolSupportSession::FindSupport(
    std::string_view scheme) const {
  return supports_.Get_Item(scheme);
}

// --- Support ---------------------------------------------------------------------------------

TInternetProtocolSupport::~TInternetProtocolSupport() {
  try {
    SetRegistered(false);
  } catch (...) {
    // Unregistering never throws; a destructor must not either.
  }
}

void TInternetProtocolSupport::SetRegistered(bool registered) {
  if (registered == registered_) return;
  TInternetProtocolSupportSession& session = TInternetProtocolSupportSession::Instance();
  if (registered)
    session.Register(protocol_, this);
  else
    session.Unregister(protocol_);
  registered_ = registered;
}

void TInternetProtocolSupport::SetProtocol(std::string_view protocol) {
  SetRegistered(false);
  protocol_ = std::string(protocol);
}

std::string TInternetProtocolSupport::GetData(const std::string& url) {
  if (!OnGetData) Raise<EInternetProtocolSupportError>(Msg::ProtocolOnGetDataNotAssigned);
  std::string data;
  OnGetData(*this, url, data);
  return data;
}

bool TInternetProtocolSupport::CompareURL(const std::string& url1, const std::string& url2,
                                          bool ignoreSlashes) {
  if (OnCompareURL) {
    bool equal = false;
    OnCompareURL(*this, url1, equal, ignoreSlashes, url2);
    return equal;
  }
  if (ignoreSlashes) return SameText(ReplaceAll(url1, "\\", "/"), ReplaceAll(url2, "\\", "/"));
  return SameText(url1, url2);
}

std::string TInternetProtocolSupport::CombineURL(const std::string& baseUrl,
                                                 const std::string& relativeUrl) {
  if (!OnCombineURL) Raise<EInternetProtocolSupportError>(Msg::ProtocolOnCombineURLNotAssigned);
  std::string result;
  OnCombineURL(*this, baseUrl, result, relativeUrl);
  return result;
}

// --- Protocol object -------------------------------------------------------------------------

ProtocolStatus TCustomInternetProtocol::Start(std::string_view url) {
  response_.clear();
  bytesRead_ = 0;
  SplitURL split = SplitProtocolURL(url);
  split.rest = ReplaceAll(std::move(split.rest), "%20", " ");
  TInternetProtocolSupport* support = session_.FindSupport(split.scheme);
  if (support == nullptr) return ProtocolStatus::InvalidUrl;
  try {
    response_ = support->GetData(split.rest);
  } catch (const std::exception& e) {
    response_ = ErrorPage(split.rest, e.what());
  }
  if (response_.empty()) response_ = " ";
  return ProtocolStatus::Ok;
}

ProtocolStatus TCustomInternetProtocol::Read(void* buffer, std::size_t count,
                                             std::size_t& countRead) {
  countRead = std::min(count, response_.size() - bytesRead_);
  if (countRead != 0) std::memcpy(buffer, response_.data() + bytesRead_, countRead);
  bytesRead_ += countRead;
  return bytesRead_ == response_.size() ? ProtocolStatus::False : ProtocolStatus::Pending;
}

ProtocolStatus TCustomInternetProtocol::CombineUrl(std::string_view base, std::string_view relative,
                                                   std::size_t resultSize, std::string& result,
                                                   std::size_t& resultLength) {
  const SplitURL baseParts = SplitProtocolURL(base);
  const SplitURL relativeParts = SplitProtocolURL(relative);
  TInternetProtocolSupport* support = session_.FindSupport(baseParts.scheme);
  std::string combined;
  if (support != nullptr &&
      (relativeParts.scheme.empty() || SameText(relativeParts.scheme, baseParts.scheme)))
    combined = baseParts.scheme + ":" + support->CombineURL(baseParts.rest, relativeParts.rest);
  else
    combined = std::string(relative);
  combined = CanonicalizeURL(combined);
  if (resultSize < combined.size() + 1) {
    resultLength = combined.size() + 1;
    return ProtocolStatus::False;
  }
  result = combined;
  resultLength = combined.size();
  return ProtocolStatus::Ok;
}

ProtocolStatus TCustomInternetProtocol::CompareUrl(std::string_view url1, std::string_view url2,
                                                   std::uint32_t flags) {
  const SplitURL first = SplitProtocolURL(url1);
  const SplitURL second = SplitProtocolURL(url2);
  if (!SameText(first.scheme, second.scheme)) return ProtocolStatus::False;
  TInternetProtocolSupport* support = session_.FindSupport(first.scheme);
  if (support == nullptr) return ProtocolStatus::False;
  return support->CompareURL(first.rest, second.rest, flags != 0) ? ProtocolStatus::Ok
                                                                  : ProtocolStatus::False;
}

}  // namespace lumidex
