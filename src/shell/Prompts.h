// The protection prompts as Qt dialogs: a masked password box and the user-and-password dialog.
#pragma once

#include "script/Engine.h"
#include "store/Protection.h"

class QWidget;

namespace lumidex {

// MsgBox and InputBox of the book's scripts: the application title is the default caption.
class TQtScriptUI : public script::IScriptUI {
 public:
  explicit TQtScriptUI(QWidget* parent = nullptr) : parent_(parent) {}
  int MsgBox(const std::string& prompt, int buttons, const std::string& title) override;
  bool InputBox(const std::string& prompt, const std::string& title, const std::string& defaultText,
                std::string& result) override;

 private:
  QWidget* parent_;
};

class TQtPrompts : public IProtectionPrompts {
 public:
  explicit TQtPrompts(QWidget* parent = nullptr) : parent_(parent) {}
  // "Protection" / "Enter password"; the typed text is masked.
  std::string AskPassword() override;
  // TfrmUserPassword: "Password Protection", user name and masked password, OK and Cancel.
  bool ShowUserPasswordDialog(std::string& userName, std::string& password) override;

 private:
  QWidget* parent_;
};

}  // namespace lumidex
