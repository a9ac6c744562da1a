#include "browser/BrowserAutomation.h"

namespace lumidex {

namespace {

constexpr MemberInfo kMembers[] = {
    {"GoBack", TWebBrowserAutomation::kGoBack},
    {"GoForward", TWebBrowserAutomation::kGoForward},
    {"GoHome", TWebBrowserAutomation::kGoHome},
    {"Navigate", TWebBrowserAutomation::kNavigate},
    {"Refresh", TWebBrowserAutomation::kRefresh},
    {"ExecWB", TWebBrowserAutomation::kExecWB},
    {"LocationURL", TWebBrowserAutomation::kLocationURL},
    {"ReadyState", TWebBrowserAutomation::kReadyState},
    {"Visible", TWebBrowserAutomation::kVisible},
};

}  // namespace

DispId TWebBrowserAutomation::GetIDOfName(std::string_view name) {
  return FindMember(kMembers, name);
}

Variant TWebBrowserAutomation::Invoke(DispId id, unsigned flags, std::span<Variant> args) {
  return GuardedInvoke([&]() -> Variant {
    TEmbeddedWB* browser = browser_.data();
    if (browser == nullptr)
      throw EAutomationError(kResultUnexpected, "The browser no longer exists");
    switch (id) {
      case kGoBack: browser->GoBack(); return Variant();
      case kGoForward: browser->GoForward(); return Variant();
      case kGoHome: browser->GoHome(); return Variant();
      case kRefresh: browser->Refresh(); return Variant();
      case kNavigate:
        if (args.empty() || args.size() > 5) RequireArgs(args, 1);
        browser->Navigate(args[0].ToString());
        return Variant();
      case kExecWB: {
        if (args.size() < 2 || args.size() > 4) RequireArgs(args, 2);
        int argument = args.size() > 2 && !args[2].IsEmpty() ? args[2].ToInteger() : 0;
        browser->ExecWB(args[0].ToInteger(), args[1].ToInteger(), argument);
        return Variant();
      }
      case kLocationURL: RequireArgs(args, 0); return browser->LocationURL();
      case kReadyState: RequireArgs(args, 0); return browser->ReadyState();
      case kVisible:
        if (flags & (kInvokePut | kInvokePutRef)) {
          RequireArgs(args, 1);
          browser->setVisible(args[0].ToBoolean());
          return Variant();
        }
        RequireArgs(args, 0);
        return browser->isVisible();
      default: ThrowMemberNotFound();
    }
  });
}

}  // namespace lumidex
