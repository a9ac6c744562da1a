#include "protocol/MFSProtocol.h"

#include "model/StorePath.h"
#include "model/Text.h"

namespace lumidex {

TMFSInternetProtocol::TMFSInternetProtocol(std::string_view protocol, TMFS& store)
    : store_(store), protocol_(protocol), support_(std::make_unique<TInternetProtocolSupport>()) {
  support_->SetProtocol(protocol_);
  support_->OnGetData = [this](TInternetProtocolSupport&, const std::string& url,
                               std::string& data) { data = GetData(url); };
  support_->OnCombineURL = [](TInternetProtocolSupport&, const std::string& base,
                              std::string& result,
                              const std::string& relative) { result = CombineURL(base, relative); };
  support_->SetRegistered(true);
}

std::string TMFSInternetProtocol::GetData(const std::string& url) {
  std::string_view path = url;
  if (path.size() > protocol_.size() && path[protocol_.size()] == ':' &&
      SameText(path.substr(0, protocol_.size()), protocol_))
    path.remove_prefix(protocol_.size() + 1);
  std::string data = store_.Session().GetFile(path)->Data;
  if (OnFilterData) OnFilterData(*this, path, data);
  return data;
}

std::string TMFSInternetProtocol::CombineURL(const std::string& baseUrl,
                                             const std::string& relativeUrl) {
  const std::string base = NormalizeSlashes(baseUrl);
  const std::string relative = NormalizeSlashes(relativeUrl);
  if (!relative.empty() && relative.front() == '\\') return relative;
  return ExtractFilePath(base) + relative;
}

}  // namespace lumidex
