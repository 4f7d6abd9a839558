/*
 * Maps the location switches to document kinds and turns a kind plus its argument into a Document.
 * One table drives both the flag definitions and the choice among set flags, so the two cannot
 * drift apart. FetchDocument then either wraps the argument as it stands or resolves it first,
 * passing on any error.
 */
#include "plugin/commands/document_location.h"

#include <array>

#include "plugin/i18n/i18n.h"

namespace plugin::commands {

namespace {

// Row order is both the order in the help and the precedence in FirstSetLocation: with -a and -f
// set, AppName wins. The second column is a catalogue key for i18n::T, not display text.
constexpr std::array<LocationFlag, 4> kLocationFlags{{
    {"a", "AppNameFlag", DocumentLocation::AppName},
    {"f", "FileFlag", DocumentLocation::File},
    {"l", "LocalHostFlag", DocumentLocation::LocalHost},
    {"r", "RemoteURLFlag", DocumentLocation::RemoteURL},
}};

}  // namespace

LocationTable LocationFlagTable() { return kLocationFlags; }

// Translates while building, so the locale must be chosen before this is called.
std::vector<sdk::cli::Flag> LocationFlags(LocationTable table) {
  std::vector<sdk::cli::Flag> flags;
  flags.reserve(table.size());
  for (const LocationFlag& flag : table) {
    flags.push_back(sdk::cli::BoolFlag(std::string(flag.letter), i18n::T(flag.usage)));
  }
  return flags;
}

std::optional<DocumentLocation> FirstSetLocation(const sdk::cli::Context& c, LocationTable table) {
  for (const LocationFlag& flag : table) {
    if (c.Bool(flag.letter)) return flag.kind;
  }
  return std::nullopt;
}

sdk::Result<Document> FetchDocument(DocumentLocation kind, const std::string& location,
                                    const sdk::rest::TimeLimits& limits,
                                    const AppDocumentURL& appDocumentURL) {
  // File and RemoteURL cannot fail here, since the location is only wrapped, not opened or
  // requested. AppName and LocalHost depend on a lookup that may return an error.
  switch (kind) {
    case DocumentLocation::File:
      return Document{DocumentFile{location}};
    case DocumentLocation::RemoteURL:
      return Document{DocumentURL{location}};
    case DocumentLocation::AppName: {
      sdk::Result<std::string> url = appDocumentURL(location);
      if (!url) return url.error();
      return Document{DocumentURL{std::move(*url)}};
    }
    case DocumentLocation::LocalHost: {
      sdk::Result<utils::LocalSpec> spec = utils::GetSpecFromLocalhost(location, limits);
      if (!spec) return spec.error();
      return Document{std::move(*spec)};
    }
  }
  return sdk::Error("unknown document location");  // every kind is handled above
}

}  // namespace plugin::commands
