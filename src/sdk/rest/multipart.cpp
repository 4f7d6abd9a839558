/*
 * Builds a form body in call order. Framing and in-memory content gather in `pending_`, which
 * moves into `body_` just before a file on disk is appended and once more in `Finish`, so text and
 * files keep their sequence. `boundary_` outlives `Finish`, so `ContentType` still matches the
 * body handed out.
 */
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

void MultipartWriter::openPart(std::string_view headers) {
  // The line break before a delimiter closes the previous part's content, so the first part has
  // none. Both buffers are checked because a file on disk leaves `pending_` empty.
  const bool first = body_.Empty() && pending_.empty();
  pending_ += first ? "--" : "\r\n--";
  pending_ += boundary_;
  pending_ += "\r\n";
  pending_ += headers;
  // `headers` already ends its last line; this adds the blank line before the content.
  pending_ += "\r\n";
}

Status MultipartWriter::AddFile(std::string_view field, const File& file) {
  std::string headers = "Content-Disposition: form-data; name=\"" + EscapeQuotes(field) +
                        "\"; filename=\"" + EscapeQuotes(file.Name) + "\"\r\n";
  headers +=
      "Content-Type: " + (file.Type.empty() ? "application/octet-stream" : file.Type) + "\r\n";
  openPart(headers);
  if (file.Path.empty()) {
    pending_ += file.Content;
    return std::nullopt;
  }
  body_.Append(std::move(pending_));
  pending_.clear();
  return body_.AppendFile(file.Path);
}

void MultipartWriter::AddField(std::string_view field, std::string_view value) {
  openPart("Content-Disposition: form-data; name=\"" + EscapeQuotes(field) + "\"\r\n");
  pending_ += value;
}

Payload MultipartWriter::Finish() {
  // Without parts the body is just the closing delimiter.
  pending_ += body_.Empty() && pending_.empty() ? "--" : "\r\n--";
  pending_ += boundary_;
  pending_ += "--\r\n";
  body_.Append(std::move(pending_));
  pending_.clear();
  return std::move(body_);
}

std::string MultipartWriter::ContentType() const {
  return "multipart/form-data; boundary=" + boundary_;
}

}  // namespace sdk::rest
