// TScriptControl: the script engine as the main window uses it, and the loading of a book's
// scripts.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "script/Engine.h"

namespace lumidex {

class TMFS;

class TScriptControl {
 public:
  TScriptControl() = default;
  TScriptControl(const TScriptControl&) = delete;
  TScriptControl& operator=(const TScriptControl&) = delete;

  // Only "VBScript" (any case) is known; another language fails with EScriptError.
  void SetLanguage(std::string_view language);
  const std::string& Language() const { return language_; }
  // Adds code to the global module and runs its global statements. Throws EScriptError.
  void AddCode(std::string_view code);
  // The object's members are reached only through its name (the control's add-members false).
  void AddObject(std::string_view name, DispatchRef object);
  // Runs a statement in the global module. Throws EScriptError.
  void ExecuteStatement(std::string_view statement);

  void SetUI(script::IScriptUI* ui) { engine_.SetUI(ui); }
  // See script::Engine: a stop command, whether a script runs, the slow-script question.
  void Interrupt() { engine_.Interrupt(); }
  bool Running() const { return engine_.Running(); }
  void SetSlowScriptCheck(std::chrono::milliseconds after, std::function<bool()> askStop) {
    engine_.SetSlowScriptCheck(after, std::move(askStop));
  }
  script::Engine& Engine() { return engine_; }

 private:
  std::string language_;
  script::Engine engine_;
};

// Adds every file directly in the system store's root whose extension is ".vbs" (any case), in
// the root's name order, then the host object as "Application". A script that fails stops
// the loading with its error, the file named in the message; an uncatchable error (a stopped
// script, the memory bound) stays an EScriptFatal with its number.
void LoadBookScripts(TMFS& system, TScriptControl& control, DispatchRef application);

}  // namespace lumidex
