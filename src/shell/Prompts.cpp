#include "shell/Prompts.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QInputDialog>
#include <QLineEdit>

#include "browser/BookUrl.h"

namespace lumidex {

std::string TQtPrompts::AskPassword() {
  bool ok = false;
  QString text = QInputDialog::getText(parent_, "Protection", "Enter password", QLineEdit::Password,
                                       QString(), &ok);
  return ok ? ToCp1252(text) : std::string();
}

bool TQtPrompts::ShowUserPasswordDialog(std::string& userName, std::string& password) {
  QDialog dialog(parent_);
  dialog.setWindowTitle("Password Protection");
  auto* layout = new QFormLayout(&dialog);
  auto* user = new QLineEdit(&dialog);
  auto* secret = new QLineEdit(&dialog);
  secret->setEchoMode(QLineEdit::Password);
  layout->addRow("Username:", user);
  layout->addRow("Password:", secret);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  layout->addRow(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  if (dialog.exec() != QDialog::Accepted) {
    userName.clear();
    password.clear();
    return false;
  }
  userName = ToCp1252(user->text());
  password = ToCp1252(secret->text());
  return true;
}

void TQtPrompts::LockPages(std::int32_t passwordHash) {
  passwordHash_ = passwordHash;
  locked_ = true;
}

}  // namespace lumidex
