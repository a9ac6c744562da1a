// The tool bar's options from System.xml's toolbar element, the standard button kinds and the
// bookmark targets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumidex {

class TXMLNode;

enum TToolbarPlacement { tpTop = 0, tpBottom = 1, tpNoToolbar = 2 };

// The placement named (any case) "tpTop", "tpBottom" or "tpNoToolbar"; tpTop for any other.
TToolbarPlacement ToolbarPlacementOf(std::string_view name);

// Colours are 0x00BBGGRR (red in the low byte).
struct TToolbarOptions {
  TToolbarPlacement ToolbarPlacement = tpTop;
  bool LogoDisplay = false;
  std::uint32_t ToolbarTextColor = 0;
  std::uint32_t ToolbarBackColor = 0;
  int ToolbarBtnW = 32;
  int ToolbarBtnH = 32;
  int ToolbarImgW = 24;
  int ToolbarImgH = 24;
  bool ToolbarShowCaption = false;  // true when a toolbar element lacks the attribute
  bool ToolbarFlat = false;
  std::string LogoLink;
  std::string LogoText;

  // Reads every attribute of the element with its default; with no element nothing changes.
  // Throws the variant conversion error for a value that does not convert.
  void LoadFromNode(const TXMLNode* element);
};

enum TToolButtonKind {
  tbkSeparator,
  tbkBack,
  tbkForward,
  tbkFirst,
  tbkPrior,
  tbkNext,
  tbkLast,
  tbkPriorChapter,
  tbkNextChapter,
  tbkAbout,
  tbkExit,
  tbkFontSize,
  tbkSearch,
  tbkFavourites,
  tbkPrint,
  tbkCopy,
  tbkRefresh,
  tbkHome
};

// "Back" for tbkBack and so on (the value's name without "tbk"); "Unknown" for other values.
std::string ToolButtonKindName(int kind);
// "tbtnBackClick" and so on; empty for the separator and unknown values.
std::string StandardStatement(int kind);
// The standard caption: "Separator", "Back", ..., "Prior Chapter", "Font Size", "Bookmarks".
std::string StandardCaption(int kind);

struct TBookMarkItem {
  std::string URL;
  bool NewWindow = false;
};

}  // namespace lumidex
