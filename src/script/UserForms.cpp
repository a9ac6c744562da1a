#include "script/UserForms.h"

#include "model/Text.h"
#include "store/MFS.h"

namespace lumidex {

TUserForm TUserForm::FromNode(const TXMLNode& node, std::string pagePath) {
  const TXMLAttributes& a = node.Attributes;
  TUserForm form;
  form.PagePath = std::move(pagePath);
  form.HideScrollBar = a.GetValue("HideScrollBar", false).ToBoolean();
  form.Width = a.GetValue("Width", -1).ToInteger();
  form.Height = a.GetValue("Height", -1).ToInteger();
  form.Top = a.GetValue("Top", -1).ToInteger();
  form.Left = a.GetValue("Left", -1).ToInteger();
  if (a.GetValue("HideBorder", false).ToBoolean())
    form.BorderStyle = TFormBorderStyle::bsNone;
  else if (a.GetValue("Sizable", false).ToBoolean())
    form.BorderStyle = TFormBorderStyle::bsSizeable;
  if (a.GetValue("SystemMenu", false).ToBoolean()) form.BorderIcons |= biSystemMenu;
  if (a.GetValue("Minimize", false).ToBoolean()) form.BorderIcons |= biMinimize;
  if (a.GetValue("Maximize", false).ToBoolean()) form.BorderIcons |= biMaximize;
  form.Caption = a.GetValue("Caption", "").ToString();
  form.Center = a.GetValue("Center", false).ToBoolean();
  return form;
}

TUserForms::TUserForms(TMFSSession& session, std::string_view formsText) : TUserForms() {
  TXMLParser parser;
  parser.ParseText(formsText);
  const TXMLNodes& children = parser.Root()->Children;
  for (int i = 0; i < children.Count(); ++i) {
    const TXMLNode& node = *children.Items(i);
    if (!SameText(node.Name, "Form")) continue;
    std::string name = node.Attributes.GetValue("Name", "").ToString();
    std::string path = session.ExpandPath(node.Attributes.GetValue("Path", "").ToString());
    auto form = std::make_unique<TUserForm>(TUserForm::FromNode(node, std::move(path)));
    forms_.Set_Item(name, form.release());
  }
}

std::unique_ptr<TUserForms> LoadUserForms(TMFS& system, std::string_view formsPath) {
  TMFSSession& session = system.Session();
  session.ChangeFolder("\\");
  if (formsPath.empty() || !session.PathExists(formsPath)) return std::make_unique<TUserForms>();
  TMFSItem* item = session.GetFolder(formsPath);
  if (item->IsFolder()) return std::make_unique<TUserForms>();
  const std::string text = item->AsFile()->Data;
  std::size_t slash = formsPath.rfind('\\');
  session.ChangeFolder(slash == std::string_view::npos ? std::string_view("\\")
                                                       : formsPath.substr(0, slash + 1));
  struct BackToRoot {
    TMFSSession& session;
    ~BackToRoot() { session.ChangeFolder("\\"); }
  } backToRoot{session};
  return std::make_unique<TUserForms>(session, text);
}

}  // namespace lumidex
