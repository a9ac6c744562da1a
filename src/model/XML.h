// The markup of every book configuration file: a compact XML-like dialect read into a tree of
// TXMLNode elements with typed attribute values.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/Errors.h"
#include "model/Stream.h"
#include "model/Variant.h"

namespace lumidex {

// A markup error of the reader itself; scanner errors are EParserError.
class ESorrelXMLParserError : public Exception {
 public:
  static constexpr int kErrorInXML = -1;
  static constexpr int kAttributeTypeNotSupported = -2;

  // The message of the code: "Error in XML", "Attribute type not supported" or
  // "SorrelXMLParser error #%d".
  explicit ESorrelXMLParserError(int code);
  int Code() const { return code_; }

 private:
  int code_;
};

class TXMLNode;

struct TXMLAttribute {
  std::string Name;
  Variant Value;
};

// The attributes of one element: names compared without regard to case, iterated in name
// order, looked up by binary search. They live in one sorted array rather than a tree: an
// element has few attributes, and a book's story has hundreds of thousands of elements.
// Pointers to attributes stay valid until the next AddAttribute or Assign.
class TXMLAttributes {
 public:
  // nullptr when there is none.
  TXMLAttribute* FindAttribute(std::string_view name) const;
  // A copy of the value, or defaultValue when the element has no attribute of that name.
  Variant GetValue(std::string_view name, const Variant& defaultValue) const;
  // A new attribute with an Empty value, replacing one of the same name.
  TXMLAttribute* AddAttribute(std::string_view name);
  // Replaces every attribute by the given ones, in any order; of several with one name the
  // first keeps its spelling and takes the last value. The list is emptied (its capacity
  // stays for reuse). Sorting waits for the first lookup, so any number costs n log n.
  void Assign(std::vector<TXMLAttribute>& attributes);
  int Count() const;
  std::vector<TXMLAttribute*> List() const;

 private:
  void Normalize() const;

  mutable std::vector<TXMLAttribute> items_;
  mutable bool sorted_ = true;
};

// The child elements of one element, in document order; owns them.
class TXMLNodes {
 public:
  TXMLNodes(TXMLNode* ownerNode, int level) : ownerNode_(ownerNode), level_(level) {}

  int Count() const { return static_cast<int>(items_.size()); }
  // Throws EListError "List index out of bounds (%d)".
  TXMLNode* Items(int index) const;
  // The first child whose name equals name without regard to case, or nullptr.
  TXMLNode* FindNode(std::string_view name) const;
  TXMLNode* AddNode(std::string_view name);
  TXMLNode* OwnerNode() const { return ownerNode_; }
  int Level() const { return level_; }

 private:
  friend class TXMLNode;
  std::vector<std::unique_ptr<TXMLNode>> items_;
  TXMLNode* ownerNode_;
  int level_;
};

class TXMLNode {
 public:
  TXMLNode(std::string_view name, int level, int index, TXMLNodes* owner);
  // Frees the subtree without recursion, so any depth is safe.
  ~TXMLNode();
  TXMLNode(const TXMLNode&) = delete;
  TXMLNode& operator=(const TXMLNode&) = delete;

  TXMLNode* Parent() const { return Owner != nullptr ? Owner->OwnerNode() : nullptr; }

  std::string Name;
  std::string Text;
  int Index;
  int Level;
  TXMLNodes Children;
  TXMLNodes* Owner;
  TXMLAttributes Attributes;
};

class TXMLParser {
 public:
  // Reads 8-bit text from the stream's position and replaces the tree. Throws EParserError,
  // EConvertError or ESorrelXMLParserError; a failed parse leaves the part built so far.
  void Parse(TStream& stream);
  // Parses 16-bit text, converted to Windows-1252 first.
  void ParseString(std::u16string_view text);
  // Parses 8-bit text as it is.
  void ParseText(std::string_view text);

  // nullptr before the first parse.
  TXMLNode* Root() const { return root_.get(); }

 private:
  std::unique_ptr<TXMLNode> root_;
};

}  // namespace lumidex
