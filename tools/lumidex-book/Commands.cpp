#include "Commands.h"

#include <cstdio>
#include <functional>
#include <map>

#include "BookFile.h"
#include "model/DiskFile.h"
#include "model/Text.h"
#include "model/Variables.h"
#include "model/XML.h"
#include "store/BookConfig.h"

namespace lumidex::book {

namespace {

[[noreturn]] void Usage() {
  Raise<Exception>(Msg::ToolUsage);
}

std::string Hex8(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

// Every item below the root in pre-order, each folder's children in enumeration order.
void ListStore(const TMFS& store, bool longFormat, std::string& out) {
  struct Pending {
    const TMFSItem* item;
    std::string path;
  };
  std::vector<Pending> pending;
  auto pushChildren = [&pending](const TMFSFolder& folder, const std::string& path) {
    std::vector<TMFSItem*> children = folder.ListChildren();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      pending.push_back({*it, path + (*it)->Name() + ((*it)->IsFolder() ? "\\" : "")});
  };
  pushChildren(*store.Root(), "\\");
  while (!pending.empty()) {
    Pending next = std::move(pending.back());
    pending.pop_back();
    const TMFSItem& item = *next.item;
    if (longFormat) {
      std::size_t size = item.IsFolder() ? 0 : item.AsFile()->Data.size();
      out += item.IsFolder() ? "D " : "F ";
      out += std::to_string(size) + ' ' + Hex8(item.Attributes) + ' ' + Hex8(item.Date) + ' ';
    }
    out += Cp1252ToUtf8(next.path);
    out += '\n';
    if (const TMFSFolder* folder = item.AsFolder()) pushChildren(*folder, next.path);
  }
}

int CommandLs(const std::vector<std::string>& args, std::string& out) {
  bool longFormat = false;
  std::vector<std::string> files;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "-l")
      longFormat = true;
    else
      files.push_back(args[i]);
  }
  if (files.size() != 1) Usage();
  ListStore(*OpenStore(files[0]), longFormat, out);
  return 0;
}

int CommandCat(const std::vector<std::string>& args, std::string& out) {
  if (args.size() != 3) Usage();
  auto store = OpenStore(args[1]);
  out += store->Session().GetFile(ArgumentToStoreText(args[2]))->Data;
  return 0;
}

// text with CR, LF and TAB written as \r, \n, \t and each byte of `extra` behind a backslash.
std::string Escape(std::string_view text, std::string_view extra) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      if (extra.find(c) != std::string_view::npos) out += '\\';
      out += c;
    }
  }
  return out;
}

// A value in a form that shows its kind: "text", 12, 1.5, True, Null, Empty.
std::string ShowValue(const Variant& value) {
  switch (value.Type()) {
    case VariantType::Empty: return "Empty";
    case VariantType::Null: return "Null";
    case VariantType::Boolean: return value.AsBoolean() ? "True" : "False";
    case VariantType::Integer: return std::to_string(value.AsInteger());
    case VariantType::Double: {
      std::string text = FormatDouble(value.AsDouble());
      if (text.find_first_of(".EN") == std::string::npos) text += ".0";
      return text;
    }
    case VariantType::String:
    case VariantType::WideString: break;
  }
  std::string utf8 = value.Type() == VariantType::String ? Cp1252ToUtf8(value.AsString())
                                                         : Utf16ToUtf8(value.AsWideString());
  return "\"" + Escape(utf8, "\\\"") + "\"";
}

// The file ITEM of the store as text; ITEM is given in UTF-8.
const std::string& ItemText(TMFS& store, const std::string& item) {
  return store.Session().GetFile(ArgumentToStoreText(item))->Data;
}

int CommandXml(const std::vector<std::string>& args, std::string& out) {
  if (args.size() != 3) Usage();
  auto store = OpenStore(args[1]);
  TXMLParser parser;
  parser.ParseText(ItemText(*store, args[2]));
  std::vector<const TXMLNode*> pending{parser.Root()};
  while (!pending.empty()) {
    const TXMLNode* node = pending.back();
    pending.pop_back();
    out += std::string(static_cast<std::size_t>(node->Level) * 2, ' ') + Cp1252ToUtf8(node->Name);
    for (const TXMLAttribute* attribute : node->Attributes.List())
      out += " " + Cp1252ToUtf8(attribute->Name) + "=" + ShowValue(attribute->Value);
    if (!node->Text.empty()) out += " | " + Cp1252ToUtf8(Escape(node->Text, "|"));
    out += '\n';
    for (int i = node->Children.Count() - 1; i >= 0; --i)
      pending.push_back(node->Children.Items(i));
  }
  return 0;
}

int CommandStory(const std::vector<std::string>& args, std::string& out) {
  if (args.size() != 2) Usage();
  auto store = OpenStore(args[1]);
  auto story = LoadStory(*store, "Story.xml");
  const TStoryLine& line = story->Line();
  for (const TXMLNode* entry = line.FirstNode(); entry != nullptr; entry = line.NextNode(entry)) {
    const TXMLAttributes& attributes = entry->Attributes;
    out += std::to_string(entry->Level) + '\t' + Cp1252ToUtf8(TStoryLine::PageOf(entry)) + '\t' +
           Cp1252ToUtf8(attributes.GetValue("Pagename", "").ToString()) + '\t' +
           (attributes.GetValue("Searchable", true).ToBoolean() ? 'S' : '-') + '\t' +
           (attributes.GetValue("RightClick", true).ToBoolean() ? 'R' : '-') + '\t' +
           (attributes.GetValue("PasswordProtection", false).ToBoolean() ? 'P' : '-') + '\n';
  }
  return 0;
}

int CommandExpand(const std::vector<std::string>& args, std::string& out) {
  if (args.size() != 4) Usage();
  auto store = OpenStore(args[1]);
  TVariables variables(ItemText(*store, args[2]), DollarRule::Strip);
  out += Cp1252ToUtf8(variables.Expand(ArgumentToStoreText(args[3]))) + '\n';
  return 0;
}

int CommandMkImage(const std::vector<std::string>& args, std::string&) {
  if (args.size() != 3) Usage();
  SaveStringToFile(StoreFromFolder(args[1])->SaveToString(), args[2]);
  return 0;
}

}  // namespace

int RunCommand(const std::vector<std::string>& args, std::string& out) {
  using Command = std::function<int(const std::vector<std::string>&, std::string&)>;
  static const std::map<std::string, Command> kCommands{
      {"ls", CommandLs},   {"cat", CommandCat},     {"mkimage", CommandMkImage},
      {"xml", CommandXml}, {"story", CommandStory}, {"expand", CommandExpand},
  };
  if (args.empty()) Usage();
  auto command = kCommands.find(args[0]);
  if (command == kCommands.end()) Raise<Exception>(Msg::ToolUnknownCommand, {args[0]});
  return command->second(args, out);
}

}  // namespace lumidex::book
