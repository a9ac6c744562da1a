#include "shell/ToolbarOptions.h"

#include <array>

#include "model/Text.h"
#include "model/XML.h"

namespace lumidex {

namespace {

struct KindText {
  std::string_view name;
  std::string_view caption;
};

constexpr std::array<KindText, 18> kKinds{{
    {"Separator", "Separator"},
    {"Back", "Back"},
    {"Forward", "Forward"},
    {"First", "First"},
    {"Prior", "Prior"},
    {"Next", "Next"},
    {"Last", "Last"},
    {"PriorChapter", "Prior Chapter"},
    {"NextChapter", "Next Chapter"},
    {"About", "About"},
    {"Exit", "Exit"},
    {"FontSize", "Font Size"},
    {"Search", "Search"},
    {"Favourites", "Bookmarks"},
    {"Print", "Print"},
    {"Copy", "Copy"},
    {"Refresh", "Refresh"},
    {"Home", "Home"},
}};

bool Known(int kind) {
  return kind >= 0 && kind < static_cast<int>(kKinds.size());
}

}  // namespace

TToolbarPlacement ToolbarPlacementOf(std::string_view name) {
  if (SameText(name, "tpBottom")) return tpBottom;
  if (SameText(name, "tpNoToolbar")) return tpNoToolbar;
  return tpTop;
}

void TToolbarOptions::LoadFromNode(const TXMLNode* element) {
  if (element == nullptr) return;
  const TXMLAttributes& a = element->Attributes;
  ToolbarPlacement = ToolbarPlacementOf(a.GetValue("ToolbarPlacement", "").ToString());
  LogoDisplay = a.GetValue("LogoDisplay", false).ToBoolean();
  ToolbarTextColor = static_cast<std::uint32_t>(a.GetValue("ToolbarTextColor", 0).ToInteger());
  ToolbarBackColor = static_cast<std::uint32_t>(a.GetValue("ToolbarBackColor", 0).ToInteger());
  ToolbarBtnW = a.GetValue("ToolbarBtnW", 32).ToInteger();
  ToolbarBtnH = a.GetValue("ToolbarBtnH", 32).ToInteger();
  ToolbarImgW = a.GetValue("ToolbarImgW", 24).ToInteger();
  ToolbarImgH = a.GetValue("ToolbarImgH", 24).ToInteger();
  ToolbarShowCaption = a.GetValue("ToolbarShowCaption", true).ToBoolean();
  ToolbarFlat = a.GetValue("ToolbarFlat", false).ToBoolean();
  LogoLink = a.GetValue("LogoLink", "").ToString();
  LogoText = a.GetValue("LogoText", "").ToString();
}

std::string ToolButtonKindName(int kind) {
  return Known(kind) ? std::string(kKinds[static_cast<std::size_t>(kind)].name) : "Unknown";
}

std::string StandardStatement(int kind) {
  if (!Known(kind) || kind == tbkSeparator) return {};
  return "tbtn" + ToolButtonKindName(kind) + "Click";
}

std::string StandardCaption(int kind) {
  return Known(kind) ? std::string(kKinds[static_cast<std::size_t>(kind)].caption) : "Unknown";
}

}  // namespace lumidex
