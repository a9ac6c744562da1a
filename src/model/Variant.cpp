#include "model/Variant.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "model/Text.h"

namespace lumidex {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Round half to even, the rounding of the automation coercions.
bool RoundToInt32(double value, std::int32_t& result) {
  if (!std::isfinite(value)) return false;
  double rounded = std::nearbyint(value);  // the default rounding mode is to nearest even
  if (rounded < -2147483648.0 || rounded > 2147483647.0) return false;
  result = static_cast<std::int32_t>(rounded);
  return true;
}

}  // namespace

std::string_view VariantTypeName(VariantType type) {
  switch (type) {
    case VariantType::Empty: return "Empty";
    case VariantType::Null: return "Null";
    case VariantType::Boolean: return "Boolean";
    case VariantType::Integer: return "Integer";
    case VariantType::Double: return "Double";
    case VariantType::String: return "String";
    case VariantType::WideString: return "OleStr";
  }
  return "Unknown";
}

std::string FormatDouble(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  char text[40];
  std::snprintf(text, sizeof text, "%.15G", value);
  std::string out(text);
  std::size_t e = out.find('E');
  if (e == std::string::npos) return out;
  // "1.5E-07" becomes "1.5E-7", "1E+20" becomes "1E20".
  std::string mantissa = out.substr(0, e);
  char sign = out[e + 1];
  std::string digits = out.substr(e + 2);
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
  return mantissa + "E" + (sign == '-' ? "-" : "") + digits;
}

bool ParseNumber(std::string_view text, double& value) {
  while (!text.empty() && IsBlank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back()))
    text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  // from_chars takes no leading '+' and no hexadecimal here; the grammar is checked by it.
  auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

void Variant::CastError(VariantType target) const {
  Raise<EVariantTypeCastError>(Msg::VariantCastError,
                               {VariantTypeName(Type()), VariantTypeName(target)});
}

std::string Variant::ToString() const {
  switch (Type()) {
    case VariantType::Empty: return {};
    case VariantType::Boolean: return AsBoolean() ? "True" : "False";
    case VariantType::Integer: return std::to_string(AsInteger());
    case VariantType::Double: return FormatDouble(AsDouble());
    case VariantType::String: return AsString();
    case VariantType::WideString: return Utf16ToCp1252(AsWideString());
    case VariantType::Null: break;
  }
  CastError(VariantType::String);
}

std::u16string Variant::ToWideString() const {
  if (Type() == VariantType::WideString) return AsWideString();
  return Cp1252ToUtf16(ToString());
}

double Variant::ToDouble() const {
  switch (Type()) {
    case VariantType::Empty: return 0;
    case VariantType::Boolean: return AsBoolean() ? -1 : 0;
    case VariantType::Integer: return AsInteger();
    case VariantType::Double: return AsDouble();
    case VariantType::String:
    case VariantType::WideString: {
      double value;
      if (ParseNumber(ToString(), value)) return value;
      break;
    }
    case VariantType::Null: break;
  }
  CastError(VariantType::Double);
}

std::int32_t Variant::ToInteger() const {
  switch (Type()) {
    case VariantType::Empty: return 0;
    case VariantType::Boolean: return AsBoolean() ? -1 : 0;
    case VariantType::Integer: return AsInteger();
    case VariantType::Double:
    case VariantType::String:
    case VariantType::WideString: {
      double value;
      std::int32_t result;
      bool number = Type() == VariantType::Double ? (value = AsDouble(), true)
                                                  : ParseNumber(ToString(), value);
      if (number && RoundToInt32(value, result)) return result;
      break;
    }
    case VariantType::Null: break;
  }
  CastError(VariantType::Integer);
}

bool Variant::ToBoolean() const {
  switch (Type()) {
    case VariantType::Empty: return false;
    case VariantType::Boolean: return AsBoolean();
    case VariantType::Integer: return AsInteger() != 0;
    case VariantType::Double: return AsDouble() != 0;
    case VariantType::String:
    case VariantType::WideString: {
      std::string text = ToString();
      std::string_view trimmed(text);
      while (!trimmed.empty() && IsBlank(trimmed.front()))
        trimmed.remove_prefix(1);
      while (!trimmed.empty() && IsBlank(trimmed.back()))
        trimmed.remove_suffix(1);
      if (SameText(trimmed, "true")) return true;
      if (SameText(trimmed, "false")) return false;
      double value;
      if (ParseNumber(trimmed, value)) return value != 0;
      break;
    }
    case VariantType::Null: break;
  }
  CastError(VariantType::Boolean);
}

}  // namespace lumidex
