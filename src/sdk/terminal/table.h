#pragma once
// Column-aligned tables whose widths follow the widest visible cell.

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace sdk::terminal {

class Table {
 public:
  virtual ~Table() = default;
  virtual void Add(const std::vector<std::string>& cells) = 0;
  virtual void Print() = 0;
};

std::unique_ptr<Table> NewPrintableTable(std::ostream& writer, std::vector<std::string> headers);

/// The UTF-8 sequence that starts at `at`: its bytes, and whether they make
/// a well-formed character. A broken sequence ends before the first byte
/// that cannot continue it (or at the end of the text); a byte that starts
/// no sequence is one broken byte. Overlong forms, surrogates and values
/// above U+10FFFF are broken.
struct UTF8Sequence {
  size_t length = 1;
  bool wellFormed = true;
};
UTF8Sequence ReadUTF8(std::string_view text, size_t at);

/// Length of the well-formed UTF-8 character at `at`, or 0 for an invalid
/// byte.
size_t UTF8Length(std::string_view text, size_t at);

/// Visible width: colour sequences removed, three-byte UTF-8 characters count two.
size_t VisibleWidth(const std::string& text);

}  // namespace sdk::terminal
