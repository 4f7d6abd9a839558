#include "sdk/rest/multipart.h"

#include <random>

namespace sdk::rest {

std::string EscapeQuotes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\r':
        out += "%0D";
        break;
      case '\n':
        out += "%0A";
        break;
      default:
        out += c;
    }
  }
  return out;
}

MultipartWriter::MultipartWriter() {
  // 30 random bytes in hex: no content will hold it by chance.
  std::random_device random;
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 60; ++i) boundary_ += kHex[random() % 16];
}

void MultipartWriter::openPart(std::string_view headers, std::string_view content) {
  // One allocation for this part and the closing boundary: a document of
  // megabytes is copied once, not at every doubling.
  body_.reserve(body_.size() + 2 * boundary_.size() + headers.size() + content.size() + 16);
  body_ += body_.empty() ? "--" : "\r\n--";
  body_ += boundary_;
  body_ += "\r\n";
  body_ += headers;
  body_ += "\r\n";
  body_ += content;
}

void MultipartWriter::AddFile(std::string_view field, std::string_view fileName,
                              std::string_view type, std::string_view content) {
  std::string headers = "Content-Disposition: form-data; name=\"" + EscapeQuotes(field) +
                        "\"; filename=\"" + EscapeQuotes(fileName) + "\"\r\n";
  headers +=
      "Content-Type: " + std::string(type.empty() ? "application/octet-stream" : type) + "\r\n";
  openPart(headers, content);
}

void MultipartWriter::AddField(std::string_view field, std::string_view value) {
  openPart("Content-Disposition: form-data; name=\"" + EscapeQuotes(field) + "\"\r\n", value);
}

std::string MultipartWriter::Finish() {
  body_ += body_.empty() ? "--" : "\r\n--";
  body_ += boundary_;
  body_ += "--\r\n";
  return std::move(body_);
}

std::string MultipartWriter::ContentType() const {
  return "multipart/form-data; boundary=" + boundary_;
}

}  // namespace sdk::rest
