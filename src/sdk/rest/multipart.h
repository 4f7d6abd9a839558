#pragma once
// A multipart/form-data body. File parts may name a file on disk, which is
// then read while the body is sent instead of being copied into memory.

#include <string>
#include <string_view>

#include "sdk/error.h"
#include "sdk/rest/transport.h"

namespace sdk::rest {

/// Escapes a name for a quoted Content-Disposition parameter: a backslash is
/// doubled and a double quote gets a backslash. Line breaks are written as
/// %0D and %0A, so a name cannot start a header line of its own.
std::string EscapeQuotes(std::string_view text);

class MultipartWriter {
 public:
  /// A random boundary.
  MultipartWriter();

  /// A part with a file: Content-Disposition form-data with `field` and the
  /// file's name, and its type ("application/octet-stream" when empty). A
  /// file on disk that cannot be sent is refused with the reason.
  Status AddFile(std::string_view field, const File& file);
  /// A plain form-data part.
  void AddField(std::string_view field, std::string_view value);

  /// The finished body, ending with the closing boundary.
  Payload Finish();

  const std::string& Boundary() const { return boundary_; }
  /// "multipart/form-data; boundary=" and the boundary.
  std::string ContentType() const;

 private:
  void openPart(std::string_view headers);

  std::string boundary_;
  Payload body_;
  std::string pending_;  // framing and in-memory content not yet in body_
};

}  // namespace sdk::rest
