#pragma once
// A multipart/form-data body, written into memory.

#include <string>
#include <string_view>

namespace sdk::rest {

/// Escapes a name for a quoted Content-Disposition parameter: a backslash is
/// doubled and a double quote gets a backslash. Line breaks are written as
/// %0D and %0A, so a name cannot start a header line of its own.
std::string EscapeQuotes(std::string_view text);

class MultipartWriter {
 public:
  /// A random boundary.
  MultipartWriter();

  /// A part with a file: Content-Disposition form-data with `field` and
  /// `fileName`, and `type` ("application/octet-stream" when empty).
  void AddFile(std::string_view field, std::string_view fileName, std::string_view type,
               std::string_view content);
  /// A plain form-data part.
  void AddField(std::string_view field, std::string_view value);

  /// The finished body, ending with the closing boundary.
  std::string Finish();

  const std::string& Boundary() const { return boundary_; }
  /// "multipart/form-data; boundary=" and the boundary.
  std::string ContentType() const;

 private:
  void openPart(std::string_view headers, std::string_view content);

  std::string boundary_;
  std::string body_;
};

}  // namespace sdk::rest
