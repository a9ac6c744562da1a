// User-form definitions: the extra HTML windows a book declares in its forms file and opens by
// name. Only the definitions live here; the window itself belongs to the shell.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "model/Dictionary.h"
#include "model/Errors.h"
#include "model/XML.h"

namespace lumidex {

class TMFS;
class TMFSSession;

class EUserFormsError : public Exception {
  using Exception::Exception;
};

enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable };

enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };

// One definition, built from one "Form" element.
struct TUserForm {
  std::string PagePath;  // absolute, normalized store path
  bool HideScrollBar = false;
  std::int32_t Width = -1;
  std::int32_t Height = -1;
  std::int32_t Top = -1;
  std::int32_t Left = -1;
  TFormBorderStyle BorderStyle = TFormBorderStyle::bsSingle;
  unsigned BorderIcons = 0;  // TBorderIcon bits
  std::string Caption;
  bool Center = false;

  static TUserForm FromNode(const TXMLNode& node, std::string pagePath);
};

// Definitions by name (any case); a repeated name replaces the earlier definition.
class TUserForms {
 public:
  TUserForms() : forms_(KeyCase::Insensitive, KeyOrder::Sorted, Ownership::OwnsObjects) {}
  // Parses the forms text; the session's current folder must be the forms file's folder (paths
  // are expanded against it). Throws the markup reader's errors.
  TUserForms(TMFSSession& session, std::string_view formsText);

  // The definition, or nullptr.
  const TUserForm* Find(std::string_view name) const { return forms_.Get_Item(name); }
  int Count() const { return forms_.Count(); }

 private:
  TObjectDictionary<TUserForm> forms_;
};

// Reads the forms file named by `formsPath` (the System.xml attribute "Forms") from the system
// store: an empty collection when the name is empty or no such file exists. Leaves the default
// session's folder at the root.
std::unique_ptr<TUserForms> LoadUserForms(TMFS& system, std::string_view formsPath);

}  // namespace lumidex
