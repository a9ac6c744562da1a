// Book variables: named text values defined once in a variables file and used anywhere as
// %{Name} references.
#pragma once

#include <string>
#include <string_view>

#include "model/Dictionary.h"
#include "model/Errors.h"

namespace lumidex {

class EVariablesError : public Exception {
  using Exception::Exception;
};

enum class DollarRule { Strip, Keep };  // Strip: a value's leading "$" is dropped

class TVariables {
 public:
  // text is the whole variables file (any root element; each child with a Name attribute
  // defines one variable, its text the value), or empty for none. Every value is resolved
  // against the others once here. Throws EVariablesError "Cycling reference encountered
  // during loading variable \"%s\"" for a loop, and the markup reader's errors.
  TVariables(std::string_view text, DollarRule dollar);

  // text with every reference to a defined variable replaced by its value; references to
  // undefined names stay as written and inserted values are not scanned again.
  std::string Expand(std::string_view text) const;

  // The same, in place: a text without references to defined variables is not copied.
  void ExpandInPlace(std::string& text) const;

  int Count() const { return values_.Count(); }
  // The resolved value, or nullptr when the name is not defined.
  const std::string* Find(std::string_view name) const;

 private:
  void Resolve(const std::string& name, TDictionary& work);

  TStringToStringDictionary values_;
};

// A %{Name} reference found in a text: the positions of its percent sign, the name's first
// byte and the closing brace.
struct VariableReference {
  std::size_t percent;
  std::size_t nameBegin;
  std::size_t close;
  std::string_view Name(std::string_view text) const {
    return text.substr(nameBegin, close - nameBegin);
  }
};

// The first reference at or after from, or false. A percent sign followed by anything but
// an opening brace is passed over together with that byte.
bool FindVariableReference(std::string_view text, std::size_t from, VariableReference& found);

}  // namespace lumidex
