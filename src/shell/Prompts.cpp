#include "shell/Prompts.h"

#include <QDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "browser/BookUrl.h"

namespace lumidex {

std::string TQtPrompts::AskPassword() {
  bool ok = false;
  QString text = QInputDialog::getText(parent_, "Protection", "Enter password", QLineEdit::Password,
                                       QString(), &ok);
  return ok ? ToCp1252(text) : std::string();
}

bool TQtPrompts::ShowUserPasswordDialog(std::string& userName, std::string& password) {
  // TfrmUserPassword: a fixed dialog, centred, client area 247 x 104.
  QDialog dialog(parent_);
  dialog.setObjectName("frmUserPassword");
  dialog.setWindowTitle("Password Protection");
  dialog.setFixedSize(247, 104);
  auto* userLabel = new QLabel("Username:", &dialog);
  userLabel->move(8, 18);
  auto* edtUsername = new QLineEdit(&dialog);
  edtUsername->setObjectName("edtUsername");
  edtUsername->setGeometry(64, 15, 177, 21);
  auto* passwordLabel = new QLabel("Password:", &dialog);
  passwordLabel->move(8, 48);
  auto* edtPassword = new QLineEdit(&dialog);
  edtPassword->setObjectName("edtPassword");
  edtPassword->setGeometry(64, 45, 177, 21);
  edtPassword->setEchoMode(QLineEdit::Password);
  auto* btnOK = new QPushButton("OK", &dialog);
  btnOK->setObjectName("btnOK");
  btnOK->setGeometry(87, 74, 75, 25);
  auto* btnCancel = new QPushButton("Cancel", &dialog);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setGeometry(167, 74, 75, 25);
  // Neither button is the dialog's default or cancel button.
  btnOK->setAutoDefault(false);
  btnCancel->setAutoDefault(false);
  QWidget::setTabOrder(edtUsername, edtPassword);
  QWidget::setTabOrder(edtPassword, btnOK);
  QWidget::setTabOrder(btnOK, btnCancel);
  QObject::connect(btnOK, &QPushButton::clicked, &dialog, &QDialog::accept);
  QObject::connect(btnCancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    dialog.move(area.center() - QPoint(dialog.width() / 2, dialog.height() / 2));
  }
  edtUsername->setFocus();
  if (dialog.exec() != QDialog::Accepted) {
    userName.clear();
    password.clear();
    return false;
  }
  userName = ToCp1252(edtUsername->text());
  password = ToCp1252(edtPassword->text());
  return true;
}

}  // namespace lumidex
