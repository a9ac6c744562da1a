// TfrmUserForm: the window of a user form, a modal dialog around one browser.
#pragma once

#include <QDialog>
#include <functional>

#include "script/HostObjects.h"

namespace lumidex {

class TEmbeddedWB;

class TfrmUserForm : public QDialog, public IUserFormWindow {
  Q_OBJECT

 public:
  // `external` hands the form's book pages their window.external.
  explicit TfrmUserForm(std::function<DispatchRef()> external);

  void Apply(const TUserForm& form) override;
  void ShowModal() override;
  void Close() override;
  int Left() const override;
  int Top() const override;
  int Width() const override;
  int Height() const override;
  void SetLeft(int value) override;
  void SetTop(int value) override;
  void SetWidth(int value) override;
  void SetHeight(int value) override;
  std::string Caption() const override;
  void SetCaption(const std::string& caption) override;
  DispatchRef Browser() override;

  TEmbeddedWB* webUserForm = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QSize FrameExtra() const;
  DispatchRef browserObject_;
  QSize pendingOuter_{-1, -1};  // the definition's outer size, until the frame is known
};

}  // namespace lumidex
