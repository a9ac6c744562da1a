// Keeps book pages off the network: every request that a book page (mfs: or system:, and any
// frame inside one) makes to a network address is refused unless the book's NetworkAccess list
// allows its origin. The reader may still follow a link to a web page, and a web page the
// reader went to loads what it likes: it is not the book's.
#pragma once

#include <QSet>
#include <QWebEngineUrlRequestInterceptor>

#include "protocol/AddressPolicy.h"

namespace lumidex {

class TNetworkGuard : public QWebEngineUrlRequestInterceptor {
  Q_OBJECT

 public:
  // With `debug`, the first refusal of each origin is written to the terminal.
  TNetworkGuard(TNetworkAccess access, bool debug, QObject* parent = nullptr);

  void SetAccess(TNetworkAccess access) { access_ = std::move(access); }
  void interceptRequest(QWebEngineUrlRequestInfo& info) override;

  // The decision alone: whether a request for `url`, made for the page whose top document is
  // `firstParty` by a frame of origin `initiator`, is refused.
  bool Refuses(const QUrl& url, const QUrl& firstParty, const QUrl& initiator,
               bool mainFrame) const;

  // Origins refused so far, in the order of their first refusal.
  const QStringList& RefusedOrigins() const { return refused_; }

 private:
  TNetworkAccess access_;
  bool debug_;
  QStringList refused_;
  QSet<QString> seen_;
};

}  // namespace lumidex
