#include "Commands.h"

#include <cstdio>
#include <functional>
#include <map>

#include "BookFile.h"
#include "model/DiskFile.h"
#include "model/Text.h"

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

int CommandMkImage(const std::vector<std::string>& args, std::string&) {
  if (args.size() != 3) Usage();
  SaveStringToFile(StoreFromFolder(args[1])->SaveToString(), args[2]);
  return 0;
}

}  // namespace

int RunCommand(const std::vector<std::string>& args, std::string& out) {
  using Command = std::function<int(const std::vector<std::string>&, std::string&)>;
  static const std::map<std::string, Command> kCommands{
      {"ls", CommandLs},
      {"cat", CommandCat},
      {"mkimage", CommandMkImage},
  };
  if (args.empty()) Usage();
  auto command = kCommands.find(args[0]);
  if (command == kCommands.end()) Raise<Exception>(Msg::ToolUnknownCommand, {args[0]});
  return command->second(args, out);
}

}  // namespace lumidex::book
