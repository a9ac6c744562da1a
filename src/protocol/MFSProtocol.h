// TMFSInternetProtocol: one URL scheme bound to one store.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "protocol/ProtocolSupport.h"
#include "store/MFS.h"

namespace lumidex {

class TMFSInternetProtocol {
 public:
  // Called with every response before it is returned (the viewer expands variables here).
  // An exception it throws fails the request, which is then answered with the error page.
  using FilterDataEvent =
      std::function<void(TMFSInternetProtocol& sender, std::string_view path, std::string& data)>;

  // Registers the scheme at once; the store must outlive this object.
  TMFSInternetProtocol(std::string_view protocol, TMFS& store);
  // Unregisters the scheme.
  ~TMFSInternetProtocol() = default;
  TMFSInternetProtocol(const TMFSInternetProtocol&) = delete;
  TMFSInternetProtocol& operator=(const TMFSInternetProtocol&) = delete;

  // The file the URL names (the scheme's own prefix removed once), filtered. Throws the
  // store's errors and the filter's.
  std::string GetData(const std::string& url);
  // The relative URL as it is when it starts with "\", else the base's folder followed by it.
  static std::string CombineURL(const std::string& baseUrl, const std::string& relativeUrl);

  const std::string& Protocol() const { return protocol_; }
  TMFS& Store() const { return store_; }

  FilterDataEvent OnFilterData;

 private:
  TMFS& store_;
  std::string protocol_;
  std::unique_ptr<TInternetProtocolSupport> support_;
};

}  // namespace lumidex
