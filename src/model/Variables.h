// Book variables: named text values defined once in a variables file and used anywhere as
// %{Name} references.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "model/Dictionary.h"
#include "model/Errors.h"

namespace lumidex {

class EVariablesError : public Exception {
  using Exception::Exception;
};

enum class DollarRule { Strip, Keep };  // Strip: a value's leading "$" is dropped

// The most text one expansion may produce from a source of the given length: the larger of
// 64 MB and 100 times the source. Load-time resolution applies it to all values together
// against the length of the variables file.
std::size_t ExpansionBound(std::size_t sourceLength);

class TVariables {
 public:
  // text is the whole variables file (any root element; each child with a Name attribute
  // defines one variable, its text the value), or empty for none. Every value is resolved
  // against the others once here. Throws EVariablesError "Cycling reference encountered
  // during loading variable \"%s\"" for a loop, EVariablesError "Resolving variable \"%s\"
  // would make the variables more than %d MB" when the resolved values together would pass
  // ExpansionBound(text.size()) (refused before that text is built), and the markup reader's
  // errors.
  TVariables(std::string_view text, DollarRule dollar);

  // text with every reference to a defined variable replaced by its value; references to
  // undefined names stay as written and inserted values are not scanned again. The result's
  // length is known before anything is built: throws EVariablesError "Expanding the variables
  // of \"%s\" would make more than %d MB" when it would pass ExpansionBound(text.size()).
  // name says what text is (a page's path) in that message; empty, the text's start does.
  std::string Expand(std::string_view text, std::string_view name = {}) const;

  // The same, in place: a text without references to defined variables is not copied. On
  // failure text is unchanged.
  void ExpandInPlace(std::string& text, std::string_view name = {}) const;

  // Throws what Expand would throw for text, without building the result.
  void CheckExpansion(std::string_view text, std::string_view name = {}) const;

  int Count() const { return values_.Count(); }
  // The resolved value, or nullptr when the name is not defined.
  const std::string* Find(std::string_view name) const;

 private:
  struct Growth;
  void Resolve(const std::string& name, TDictionary& work, Growth& growth);
  // The length of Expand(text); 0 with `any` false when text refers to no defined variable.
  std::size_t ExpandedSize(std::string_view text, std::string_view name, bool& any) const;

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
