// The protection prompts as Qt dialogs: a masked password box and the user-and-password dialog.
#pragma once

#include "store/Protection.h"

class QWidget;

namespace lumidex {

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
