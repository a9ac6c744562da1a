#include "browser/NetworkGuard.h"

#include "browser/BookUrl.h"
#include "model/Errors.h"

namespace lumidex {

namespace {

// Schemes whose requests leave the machine.
bool IsNetworkScheme(const QString& scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp";
}

}  // namespace

TNetworkGuard::TNetworkGuard(TNetworkAccess access, bool debug, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent), access_(std::move(access)), debug_(debug) {}

bool TNetworkGuard::Refuses(const QUrl& url, const QUrl& firstParty, const QUrl& initiator,
                            bool mainFrame) const {
  const QString scheme = url.scheme().toLower();
  if (!IsNetworkScheme(scheme)) return false;
  // The reader following a link (or a book page sending the reader) to a web page.
  if (mainFrame) return false;
  const bool fromBook = IsBookScheme(firstParty.scheme()) || IsBookScheme(initiator.scheme());
  if (!fromBook) return false;
  return !access_.Allows(scheme.toStdString(), url.host().toStdString(), url.port());
}

void TNetworkGuard::interceptRequest(QWebEngineUrlRequestInfo& info) {
  const bool mainFrame = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame;
  if (!Refuses(info.requestUrl(), info.firstPartyUrl(), info.initiator(), mainFrame)) return;
  info.block(true);
  const QUrl& url = info.requestUrl();
  const QString origin = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery |
                                      QUrl::RemoveFragment)
                             .toString();
  if (seen_.contains(origin)) return;
  seen_.insert(origin);
  refused_.append(origin);
  if (debug_) {
    const QString page = QString::fromStdString(SystemUrl(info.firstPartyUrl()));
    qInfo("%s", FormatMessage(Msg::NetworkAccessRefused, {origin.toStdString(), page.toStdString()})
                    .c_str());
  }
}

}  // namespace lumidex
