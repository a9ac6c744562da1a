// The protection prompts as Qt dialogs: a masked password box and a user-and-password dialog.
#pragma once

#include "store/Protection.h"

class QWidget;

namespace lumidex {

class TQtPrompts : public IProtectionPrompts, public IPageLock {
 public:
  explicit TQtPrompts(QWidget* parent = nullptr) : parent_(parent) {}
  // "Protection" / "Enter password"; the typed text is masked.
  std::string AskPassword() override;
  bool ShowUserPasswordDialog(std::string& userName, std::string& password) override;
  void LockPages(std::int32_t passwordHash) override;

  bool Locked() const { return locked_; }
  std::int32_t PasswordHash() const { return passwordHash_; }

 private:
  QWidget* parent_;
  bool locked_ = false;
  std::int32_t passwordHash_ = 0;
};

}  // namespace lumidex
