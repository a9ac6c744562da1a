#include "model/Variables.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <vector>

#include "model/XML.h"

namespace lumidex {

namespace {

// The position of the first "%{" at or after from, or npos. Sixteen bytes a step where the
// processor offers it: page texts are long and references rare.
std::size_t FindPercentBrace(std::string_view text, std::size_t from) {
  const char* data = text.data();
  const std::size_t size = text.size();
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i percent = _mm_set1_epi8('%');
  const __m128i brace = _mm_set1_epi8('{');
  auto matches = [&](std::size_t at) {
    __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + 1));
    return _mm_and_si128(_mm_cmpeq_epi8(here, percent), _mm_cmpeq_epi8(next, brace));
  };
  // Four blocks a step, tested together; the block that matched is found afterwards.
  for (; i + 65 <= size; i += 64) {
    __m128i any = _mm_or_si128(_mm_or_si128(matches(i), matches(i + 16)),
                               _mm_or_si128(matches(i + 32), matches(i + 48)));
    if (_mm_movemask_epi8(any) != 0) break;
  }
  for (; i + 17 <= size; i += 16) {
    int mask = _mm_movemask_epi8(matches(i));
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  for (; i + 1 < size; ++i)
    if (data[i] == '%' && data[i + 1] == '{') return i;
  return std::string_view::npos;
}

}  // namespace

bool FindVariableReference(std::string_view text, std::size_t from, VariableReference& found) {
  // Looks for "%{" at memory speed. A percent sign followed by another is passed over together
  // with it, so "%{" opens a reference only after an even run of percent signs (counted from
  // where scanning started).
  std::size_t i = from;
  while (i + 1 < text.size()) {
    std::size_t percent = FindPercentBrace(text, i);
    if (percent == std::string_view::npos) return false;
    std::size_t run = 1;
    while (percent >= run && percent - run >= from && text[percent - run] == '%')
      ++run;
    if (run % 2 == 0) {
      i = percent + 2;  // this percent sign was taken by the one before it
      continue;
    }
    std::size_t close = text.find('}', percent + 2);
    if (close == std::string_view::npos) return false;
    found = {percent, percent + 2, close};
    return true;
  }
  return false;
}

std::size_t ExpansionBound(std::size_t sourceLength) {
  constexpr std::size_t kFloor = std::size_t{64} << 20;
  constexpr std::size_t kFactor = 100;
  if (sourceLength > SIZE_MAX / kFactor) return SIZE_MAX;
  return std::max(kFloor, sourceLength * kFactor);
}

namespace {

long long Megabytes(std::size_t bytes) {
  return static_cast<long long>(bytes >> 20);
}

// What an error message calls a text that has no name: its first bytes.
std::string Excerpt(std::string_view text) {
  constexpr std::size_t kLength = 40;
  if (text.size() <= kLength) return std::string(text);
  return std::string(text.substr(0, kLength)) + "...";
}

}  // namespace

// The size of all values together while they are resolved, against the bound of the file.
struct TVariables::Growth {
  std::size_t total;
  std::size_t bound;
  // Called before a reference is replaced, so nothing past the bound is ever built.
  void Add(std::size_t valueSize, std::size_t referenceSize, const std::string& name) {
    if (valueSize > referenceSize) {
      const std::size_t added = valueSize - referenceSize;
      if (added > bound - total)
        Raise<EVariablesError>(Msg::VariablesResolvedTooLarge, {name, Megabytes(bound)});
      total += added;
    } else {
      total -= referenceSize - valueSize;
    }
  }
};

TVariables::TVariables(std::string_view text, DollarRule dollar)
    : values_(KeyCase::Insensitive, KeyOrder::Sorted) {
  if (text.empty()) return;
  TXMLParser parser;
  parser.ParseText(text);
  const TXMLNodes& definitions = parser.Root()->Children;
  for (int i = 0; i < definitions.Count(); ++i) {
    const TXMLNode* definition = definitions.Items(i);
    std::string name = definition->Attributes.GetValue("Name", Variant("")).ToString();
    if (name.empty()) continue;
    std::string_view value = definition->Text;
    if (dollar == DollarRule::Strip && !value.empty() && value.front() == '$')
      value.remove_prefix(1);
    values_.Add(name, value);  // a later definition of the same name is dropped
  }
  Growth growth{0, ExpansionBound(text.size())};
  values_.ForEach([&growth](const std::string&, const std::string& value) {
    growth.total += value.size();  // each value is a part of text
  });
  TDictionary work(KeyCase::Insensitive, KeyOrder::Sorted);  // name -> in progress or done
  for (const std::string& name : values_.Keys())
    Resolve(name, work, growth);
}

// Resolves one variable and, first, every variable its value refers to. An explicit stack of
// frames stands in for recursion, so a chain of any length is safe. Each value is built by
// appending, so a value with many references costs its length, not length times references.
void TVariables::Resolve(const std::string& start, TDictionary& work, Growth& growth) {
  enum State : std::intptr_t { InProgress = 1, Done = 2 };
  struct Frame {
    std::string name;
    std::string text;      // the value as defined
    std::string resolved;  // text before `copied`, its references replaced
    std::size_t copied;
    std::size_t position;  // where scanning goes on
  };
  std::vector<Frame> frames;
  auto enter = [&](const std::string& name) {
    if (work.GetItemDef(name, 0) == InProgress) Raise<EVariablesError>(Msg::VariablesCycle, {name});
    work.Set_Item(name, InProgress);
    frames.push_back({name, values_.Get_Item(name), {}, 0, 0});
  };
  if (work.GetItemDef(start, 0) == Done) return;
  enter(start);
  while (!frames.empty()) {
    Frame& frame = frames.back();
    VariableReference ref;
    bool more = FindVariableReference(frame.text, frame.position, ref);
    while (more && !values_.Exists(ref.Name(frame.text))) {
      frame.position = ref.close + 1;
      more = FindVariableReference(frame.text, frame.position, ref);
    }
    if (!more) {
      if (frame.copied == 0) {
        work.Set_Item(frame.name, Done);  // no references: the stored value stands
      } else {
        frame.resolved.append(frame.text, frame.copied);
        values_.Set_Item(frame.name, frame.resolved);
        work.Set_Item(frame.name, Done);
      }
      frames.pop_back();
      continue;
    }
    std::string name(ref.Name(frame.text));
    if (work.GetItemDef(name, 0) != Done) {
      frame.position = ref.percent;  // come back to this reference once name is resolved
      enter(name);
      continue;
    }
    const std::string& value = values_.Get_Item(name);
    growth.Add(value.size(), ref.close + 1 - ref.percent, frame.name);
    frame.resolved.append(frame.text, frame.copied, ref.percent - frame.copied);
    frame.resolved += value;
    frame.copied = frame.position = ref.close + 1;
  }
}

const std::string* TVariables::Find(std::string_view name) const {
  return values_.Exists(name) ? &values_.Get_Item(name) : nullptr;
}

std::size_t TVariables::ExpandedSize(std::string_view text, std::string_view name,
                                     bool& any) const {
  any = false;
  if (values_.Count() == 0) return 0;
  const std::size_t bound = ExpansionBound(text.size());
  auto refuse = [&] {
    Raise<EVariablesError>(Msg::VariablesExpansionTooLarge,
                           {name.empty() ? Excerpt(text) : std::string(name), Megabytes(bound)});
  };
  // The result holds at least the inserted values, so their sum is checked as it adds up and
  // never wraps; the references they replace are taken off at the end.
  std::size_t inserted = 0;
  std::size_t removed = 0;
  std::size_t position = 0;
  VariableReference ref;
  while (FindVariableReference(text, position, ref)) {
    position = ref.close + 1;
    const std::string* value = Find(ref.Name(text));
    if (value == nullptr) continue;
    any = true;
    if (value->size() > bound - inserted) refuse();
    inserted += value->size();
    removed += ref.close + 1 - ref.percent;
  }
  const std::size_t size = text.size() - removed + inserted;
  if (size > bound) refuse();
  return any ? size : 0;
}

void TVariables::CheckExpansion(std::string_view text, std::string_view name) const {
  bool any = false;
  ExpandedSize(text, name, any);
}

void TVariables::ExpandInPlace(std::string& text, std::string_view name) const {
  VariableReference ref;
  std::size_t position = 0;
  while (FindVariableReference(text, position, ref)) {
    if (Find(ref.Name(text)) != nullptr) {
      text = Expand(text, name);
      return;
    }
    position = ref.close + 1;
  }
}

std::string TVariables::Expand(std::string_view text, std::string_view name) const {
  bool any = false;
  const std::size_t size = ExpandedSize(text, name, any);
  if (!any) return std::string(text);
  std::string out;
  out.reserve(size);
  std::size_t copied = 0;
  std::size_t position = 0;
  VariableReference ref;
  while (FindVariableReference(text, position, ref)) {
    position = ref.close + 1;
    const std::string* value = Find(ref.Name(text));
    if (value == nullptr) continue;
    out.append(text, copied, ref.percent - copied);
    out += *value;
    copied = position;
  }
  out.append(text, copied, std::string_view::npos);
  return out;
}

}  // namespace lumidex
