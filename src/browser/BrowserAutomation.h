// The automation object of an embedded browser: what scripts reach through WebBrowser.
#pragma once

#include <QPointer>

#include "browser/EmbeddedWB.h"
#include "script/Automation.h"

namespace lumidex {

// Members and dispatch identifiers of the platform's browser interface. Once the browser is
// destroyed every call fails with an automation error.
class TWebBrowserAutomation : public IDispatchObject {
 public:
  explicit TWebBrowserAutomation(TEmbeddedWB* browser) : browser_(browser) {}
  DispId GetIDOfName(std::string_view name) override;
  Variant Invoke(DispId id, unsigned flags, std::span<Variant> args) override;
  std::string TypeName() const override { return "IWebBrowser2"; }

  static constexpr DispId kGoBack = 100, kGoForward = 101, kGoHome = 102, kNavigate = 104,
                          kRefresh = -550, kExecWB = 502, kLocationURL = 211, kReadyState = -525,
                          kVisible = 402;

 private:
  QPointer<TEmbeddedWB> browser_;
};

}  // namespace lumidex
