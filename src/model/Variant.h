// The tagged value of attributes and automation: Empty, Null, Boolean, Integer (32-bit),
// Double, String (8-bit, Windows-1252) or WideString (16-bit), with the OLE coercions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "model/Errors.h"

namespace lumidex {

// A value that cannot be coerced to the type asked for:
// "Could not convert variant of type (%s) into type (%s)".
class EVariantTypeCastError : public Exception {
  using Exception::Exception;
};

enum class VariantType { Empty, Null, Boolean, Integer, Double, String, WideString };

// The name of a type as conversion errors show it ("Empty", "Null", "Boolean", "Integer",
// "Double", "String", "OleStr").
std::string_view VariantTypeName(VariantType type);

class Variant {
 public:
  struct NullTag {};
  static constexpr NullTag Null{};

  Variant() = default;  // Empty
  Variant(NullTag) : value_(NullValue{}) {}
  Variant(bool value) : value_(value) {}
  Variant(std::int32_t value) : value_(value) {}
  Variant(double value) : value_(value) {}
  Variant(std::string value) : value_(std::move(value)) {}
  Variant(const char* value) : value_(std::string(value)) {}
  Variant(std::u16string value) : value_(std::move(value)) {}

  VariantType Type() const { return static_cast<VariantType>(value_.index()); }
  bool IsEmpty() const { return Type() == VariantType::Empty; }
  bool IsNull() const { return Type() == VariantType::Null; }

  // Coercions; each throws EVariantTypeCastError when the value has no such form (Null never
  // has one). Text: Empty is "", Booleans "True"/"False", numbers their decimal form, a
  // WideString its Windows-1252 form. Integer: Booleans -1 and 0, Doubles and text rounded to
  // the nearest (halves to even) within 32 bits, Empty 0. Boolean: numbers are true when not 0,
  // text "True"/"False" in any case or a number, Empty false.
  std::string ToString() const;
  std::u16string ToWideString() const;
  std::int32_t ToInteger() const;
  double ToDouble() const;
  bool ToBoolean() const;

  // The stored alternatives, for callers that switch on Type().
  bool AsBoolean() const { return std::get<bool>(value_); }
  std::int32_t AsInteger() const { return std::get<std::int32_t>(value_); }
  double AsDouble() const { return std::get<double>(value_); }
  const std::string& AsString() const { return std::get<std::string>(value_); }
  const std::u16string& AsWideString() const { return std::get<std::u16string>(value_); }

  friend bool operator==(const Variant& a, const Variant& b) { return a.value_ == b.value_; }

 private:
  struct NullValue {
    friend bool operator==(NullValue, NullValue) { return true; }
  };
  [[noreturn]] void CastError(VariantType target) const;

  // Order matches VariantType.
  std::variant<std::monostate, NullValue, bool, std::int32_t, double, std::string, std::u16string>
      value_;
};

// Double to text the way the platform writes it: up to 15 significant digits, exponent form
// ("1E20", "1.5E-7") outside the plain range.
std::string FormatDouble(double value);

// Text to a number: optional blanks around, an optional sign, digits with an optional decimal
// point and exponent. False for anything else.
bool ParseNumber(std::string_view text, double& value);

}  // namespace lumidex
