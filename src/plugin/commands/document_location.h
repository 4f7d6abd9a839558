#pragma once
// Where an OpenAPI document comes from. This is the one place that knows the
// location switches, the order the commands test them in and how each kind
// becomes a document the services take: a new location is one row in the
// table and one case in FetchDocument.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "plugin/utils/document_source.h"
#include "sdk/cli/app.h"
#include "sdk/error.h"

namespace plugin::commands {

enum class DocumentLocation { AppName, File, LocalHost, RemoteURL };

/// One location switch.
struct LocationFlag {
  std::string_view letter;  // the switch, given as "-a"
  std::string_view usage;   // catalogue id of its help text
  DocumentLocation kind;
};

/// The location switches, in the order the help lists them and the commands
/// test them.
using LocationTable = std::span<const LocationFlag>;
LocationTable LocationFlagTable();

/// The switches of `table` as command-line flags, their help translated.
std::vector<sdk::cli::Flag> LocationFlags(LocationTable table);

/// The kind of the first switch of `table` that is set; none when none is.
std::optional<DocumentLocation> FirstSetLocation(const sdk::cli::Context& c, LocationTable table);

/// A document as the services take it: a file to upload, a URL for the
/// service to fetch, or content fetched here.
struct DocumentFile {
  std::string path;
};
struct DocumentURL {
  std::string url;
};
using Document = std::variant<DocumentFile, DocumentURL, utils::LocalSpec>;

/// One call operator per form, for std::visit of a Document.
template <class... Forms>
struct Overloaded : Forms... {
  using Forms::operator()...;
};
// Deduction of an aggregate's arguments needs Clang 17; the guide serves every compiler.
template <class... Forms>
Overloaded(Forms...) -> Overloaded<Forms...>;

/// The URL of an app's document, looked up by the app's name; the error's
/// message is ready for the terminal.
using AppDocumentURL = std::function<sdk::Result<std::string>(const std::string& appName)>;

/// Names the document at `location` of kind `kind`, or fetches it where the
/// services cannot: an app's URL through `appDocumentURL` (called for
/// AppName only), a document on this machine with GetSpecFromLocalhost
/// within `limits`. The error's message is ready for the terminal.
sdk::Result<Document> FetchDocument(DocumentLocation kind, const std::string& location,
                                    const sdk::rest::TimeLimits& limits,
                                    const AppDocumentURL& appDocumentURL);

}  // namespace plugin::commands
