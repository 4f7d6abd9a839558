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

/// Visible width: colour sequences removed, three-byte UTF-8 characters count two.
size_t VisibleWidth(const std::string& text);

}  // namespace sdk::terminal
