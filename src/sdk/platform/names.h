#pragma once
// Names that the file system of this system cannot hold as they are: on
// Windows device names (CON, NUL.txt), steps that end in a dot or a space,
// alternate data streams, reserved characters, and names that differ only
// in case, which name one file there. Every name is fine on POSIX.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sdk::platform {

/// Why the path step `step` cannot be a file or directory name here, or
/// nothing when it can.
std::optional<std::string> RefusedStep(std::string_view step);

/// The paths of one tree seen so far, to find two that this system takes
/// for one. Holds nothing where names are told apart exactly.
class NameClashes {
 public:
  NameClashes();
  ~NameClashes();
  NameClashes(const NameClashes&) = delete;
  NameClashes& operator=(const NameClashes&) = delete;

  /// Takes the path of `steps`: the earlier path (steps joined by "/") that
  /// names the same file here but is written otherwise, or nothing.
  std::optional<std::string> Add(const std::vector<std::string_view>& steps);
  /// Forgets every path.
  void Clear();

 private:
  struct Seen;
  std::unique_ptr<Seen> seen_;
};

}  // namespace sdk::platform
