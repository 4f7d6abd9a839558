/*
 * Lays out rows of text in columns padded to the widest visible cell. Add only stores rows, after
 * cutting cells with line breaks into several; Print then measures rows and headers, writes them
 * out and drops the rows. Column widths and the header flag outlive a Print, so a later batch
 * continues under the same header and its columns never narrow.
 */
#include "sdk/terminal/table.h"

#include <algorithm>
#include <string_view>

#include "sdk/terminal/color.h"
#include "sdk/terminal/utf8.h"

namespace sdk::terminal {

namespace {

// An empty cell still yields one empty line, and a trailing break adds one: "a\n" gives "a" and
// "".
std::vector<std::string> splitLines(const std::string& cell) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t end = cell.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(cell.substr(start));
      return lines;
    }
    lines.push_back(cell.substr(start, end - start));
    start = end + 1;
  }
}

class printableTable final : public Table {
 public:
  printableTable(std::ostream& writer, std::vector<std::string> headers)
      : writer_(writer), headers_(std::move(headers)), maxSizes_(headers_.size(), 0) {}

  void Add(const std::vector<std::string>& cells) override {
    // A row has one width per header; cells beyond them have no column.
    size_t count = std::min(cells.size(), headers_.size());
    std::vector<std::vector<std::string>> split;
    size_t height = 0;
    for (size_t j = 0; j < count; ++j) {
      split.push_back(splitLines(cells[j]));
      height = std::max(height, split.back().size());
    }
    for (size_t i = 0; i < height; ++i) {
      std::vector<std::string> row;
      row.reserve(count);
      // Cells with fewer lines are filled up with empty strings, so the columns after them keep
      // their index.
      for (const auto& lines : split) row.push_back(i < lines.size() ? lines[i] : std::string());
      rows_.push_back(std::move(row));
    }
  }

  void Print() override {
    for (const auto& row : rows_) grow(row);
    grow(headers_);

    if (!headerPrinted_) {
      std::string line;
      for (size_t j = 0; j < headers_.size(); ++j) appendCell(line, HeaderColor(headers_[j]), j);
      writer_ << line << '\n';
      headerPrinted_ = true;
    }
    for (const auto& row : rows_) {
      std::string line;
      for (size_t j = 0; j < row.size(); ++j) {
        appendCell(line, j == 0 ? TableContentHeaderColor(row[j]) : row[j], j);
      }
      writer_ << line << '\n';
    }
    writer_.flush();
    rows_.clear();
  }

 private:
  void grow(const std::vector<std::string>& row) {
    for (size_t j = 0; j < row.size() && j < maxSizes_.size(); ++j) {
      maxSizes_[j] = std::max(maxSizes_[j], VisibleWidth(row[j]));
    }
  }

  void appendCell(std::string& line, const std::string& text, size_t column) const {
    line += text;
    if (column + 1 < headers_.size()) {
      // Measured without colour sequences, which take no room on screen: "Name" in a column 10
      // wide gets 6 spaces, then the gap of 3.
      size_t width = VisibleWidth(text);
      if (maxSizes_[column] > width) line.append(maxSizes_[column] - width, ' ');
    }
    line += "   ";
  }

  // Held by reference, so the stream must outlive the table.
  std::ostream& writer_;
  std::vector<std::string> headers_;
  bool headerPrinted_ = false;
  // Must stay declared after headers_, whose size initialises it.
  std::vector<size_t> maxSizes_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace

size_t VisibleWidth(const std::string& text) {
  std::string plain = Decolorize(text);
  size_t width = 0;
  size_t i = 0;
  while (i < plain.size()) {
    size_t len = UTF8Length(plain, i);
    width += len == 3 ? 2 : 1;
    // A length of 0 still advances one byte, or the loop would never end.
    i += len == 0 ? 1 : len;
  }
  return width;
}

std::unique_ptr<Table> NewPrintableTable(std::ostream& writer, std::vector<std::string> headers) {
  return std::make_unique<printableTable>(writer, std::move(headers));
}

}  // namespace sdk::terminal
