// The browser side of the book's URL schemes: every request of a registered scheme is served,
// on the main thread, through the protocol framework.
#pragma once

#include <QWebEngineUrlSchemeHandler>

#include "protocol/ProtocolSupport.h"

class QWebEngineProfile;

namespace lumidex {

// Declares the schemes "mfs" and "system" to the browser engine. Must run before the
// QApplication exists.
void RegisterBookSchemes();

// Installed on a browser profile; registers itself as the framework's registrar, so every
// scheme a TMFSInternetProtocol registers is served by it.
class TSchemeHandler : public QWebEngineUrlSchemeHandler, public ISchemeRegistrar {
  Q_OBJECT

 public:
  explicit TSchemeHandler(
      QWebEngineProfile* profile,
      TInternetProtocolSupportSession& session = TInternetProtocolSupportSession::Instance());
  ~TSchemeHandler() override;

  void requestStarted(QWebEngineUrlRequestJob* job) override;
  void RegisterNameSpace(const std::string& scheme) override;
  void UnregisterNameSpace(const std::string& scheme) override;

 private:
  QWebEngineProfile* profile_;
  TInternetProtocolSupportSession& session_;
};

}  // namespace lumidex
