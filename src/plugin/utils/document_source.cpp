#include "plugin/utils/document_source.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "plugin/consts/deployment.h"
#include "plugin/i18n/i18n.h"
#include "plugin/utils/yaml_check.h"
#include "sdk/rest/client.h"
#include "sdk/terminal/color.h"
#include "sdk/terminal/sanitize.h"

namespace plugin::utils {

namespace {

// A document from the user's own machine larger than this is refused
// instead of read into memory.
constexpr std::uint64_t kMaxLocalDocument = 256ull * 1024 * 1024;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void newLine(std::string& out, int depth) {
  out += '\n';
  out.append(static_cast<size_t>(depth) * 4, ' ');
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The body of the reply that is not a redirect followed, kept within
// kMaxLocalDocument (a redirect's body is counted against it and dropped).
// A string grown by appending doubles its capacity and copies itself each
// time, so a document refused at the cap would have held one and a half
// times the cap and more. Here an announced length is refused or reserved at
// once; a body of unknown length is kept in blocks and joined once whole, so
// one refused at the cap never held more than the cap.
class BoundedBody {
 public:
  explicit BoundedBody(sdk::rest::RedirectPolicy policy) : policy_(std::move(policy)) {}

  // A reply's head, before the first byte of its body.
  bool Begin(const sdk::rest::Response& head) {
    discarding_ =
        policy_.Follow && policy_.Follow("GET", head.StatusCode) && !head.Get("Location").empty();
    blocks_.clear();
    size_ = 0;
    announced_ = false;
    if (discarding_) return true;
    const std::string length = head.Get("Content-Length");
    std::uint64_t announced = 0;
    const auto [end, error] =
        std::from_chars(length.data(), length.data() + length.size(), announced);
    if (!length.empty() && error == std::errc() && end == length.data() + length.size()) {
      if (announced > kMaxLocalDocument) {
        tooLarge_ = true;
      } else {
        announced_ = true;
        blocks_.emplace_back().reserve(static_cast<size_t>(announced));
      }
    }
    return true;
  }

  bool Add(std::string_view bytes) {
    if (tooLarge_ || bytes.size() > kMaxLocalDocument - size_) {
      tooLarge_ = true;
      return false;
    }
    size_ += bytes.size();
    if (discarding_) return true;
    if (announced_) {
      blocks_.back().append(bytes);
      return true;
    }
    while (!bytes.empty()) {
      if (blocks_.empty() || blocks_.back().size() == kBlock) blocks_.emplace_back();
      std::string& block = blocks_.back();
      const size_t take = std::min(bytes.size(), kBlock - block.size());
      if (block.size() + take > block.capacity()) {
        block.reserve(std::min(kBlock, std::max(block.size() + take, 2 * block.capacity())));
      }
      block.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
    }
    return true;
  }

  bool TooLarge() const { return tooLarge_; }

  std::string Take() {
    if (discarding_ || blocks_.empty()) return std::string();
    if (blocks_.size() == 1) return std::move(blocks_.front());
    std::string whole;
    whole.reserve(static_cast<size_t>(size_));
    for (std::string& block : blocks_) {
      whole += block;
      std::string().swap(block);
    }
    return whole;
  }

 private:
  static constexpr size_t kBlock = 4 * 1024 * 1024;
  sdk::rest::RedirectPolicy policy_;
  std::vector<std::string> blocks_;
  std::uint64_t size_ = 0;  // the bytes of this reply's body so far
  bool discarding_ = false;
  bool announced_ = false;
  bool tooLarge_ = false;
};

}  // namespace

sdk::Result<LocalSpec> GetSpecFromLocalhost(const std::string& url, sdk::rest::TimeLimits limits) {
  const sdk::rest::RedirectPolicy redirects = sdk::rest::DefaultRedirects();
  BoundedBody collected(redirects);
  sdk::rest::Request request("GET", url);
  request.Follow(redirects).StreamTo(
      [&collected](std::string_view bytes) { return collected.Add(bytes); },
      [&collected](const sdk::rest::Response& head) { return collected.Begin(head); });
  // A body cut off half-way is no document either.
  sdk::rest::Client client;
  client.Limits = limits;
  sdk::Result<sdk::rest::Response> reply = client.Send(request);
  if (!reply) {
    std::string message = reply.error().Message();
    // The transport only knows that the body was not taken; say why, as it
    // says for a body it holds itself.
    static constexpr std::string_view kNotStored = "the reply body could not be stored";
    if (collected.TooLarge() && message.ends_with(kNotStored)) {
      message.replace(
          message.size() - kNotStored.size(), kNotStored.size(),
          "the reply is larger than " + std::to_string(kMaxLocalDocument >> 20) + " MiB");
    }
    const std::string failure = sdk::terminal::Sanitize(message);
    return sdk::Error(i18n::T("CouldNotGetSpecFromLocalHost_PATH_ERROR",
                              {{"PATH", sdk::terminal::ColorizeBold(url, 34)},
                               {"ERROR", sdk::terminal::Colorize(failure, 37)}}));
  }
  std::string body = collected.Take();
  if (contains(url, ".json") || IsJSON(body)) {
    return LocalSpec{std::move(body), "application/json"};
  }
  if (contains(url, ".yaml") || contains(url, ".yml") || IsYaml(body)) {
    return LocalSpec{std::move(body), "text/x-yaml; charset=utf-8"};
  }
  return sdk::Error(i18n::T("UnknownSwaggerType"));
}

bool IsJSON(std::string_view text) {
  // The JSON reader skips a byte order mark; a document is only JSON
  // without one.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return false;
  return nlohmann::json::accept(text.begin(), text.end());
}

bool IsYaml(std::string_view text) { return YamlIsWellFormed(text); }

bool IsLocalHost(std::string_view location) {
  static constexpr std::array<std::string_view, 5> kMarkers = {"127.0.0.1", "localhost", "0.0.0.0",
                                                               "::1", "127.0.0.0/8"};
  for (std::string_view marker : kMarkers) {
    if (location.find(marker) != std::string_view::npos) return true;
  }
  return false;
}

std::string PrintFormattedJSON(std::string_view bytes) {
  if (!IsJSON(bytes)) return "";
  // The input is well-formed, so a token walk suffices: the values are copied
  // byte for byte and only the white space between tokens is rewritten.
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  int depth = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    switch (c) {
      case ' ':
      case '\t':
      case '\n':
      case '\r':
        break;
      case '"': {
        size_t end = i + 1;
        while (bytes[end] != '"') end += bytes[end] == '\\' ? 2 : 1;
        out.append(bytes.substr(i, end - i + 1));
        i = end;
        break;
      }
      case '{':
      case '[': {
        size_t next = i + 1;
        while (isSpace(bytes[next])) ++next;
        out += c;
        if (bytes[next] == '}' || bytes[next] == ']') {
          out += bytes[next];  // an empty container stays on one line
          i = next;
        } else {
          newLine(out, ++depth);
        }
        break;
      }
      case '}':
      case ']':
        newLine(out, --depth);
        out += c;
        break;
      case ',':
        out += ',';
        newLine(out, depth);
        break;
      case ':':
        out += ": ";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string GetRegionFromCfAPI(std::string_view api) {
  const std::string domain = consts::CloudDomain();
  const size_t domainAt = api.find(domain);
  if (domain.empty() || domainAt == std::string_view::npos) return "";
  const std::string_view marker = api.find("stage1") != std::string_view::npos ? "stage1" : "api";
  // A missing marker counts as position -1, as the endpoint rule has it.
  const size_t markerAt = api.find(marker);
  const long long start =
      (markerAt == std::string_view::npos ? -1LL : static_cast<long long>(markerAt)) +
      static_cast<long long>(marker.size()) + 1;
  const long long end = static_cast<long long>(domainAt) - 1;
  if (start > end) return "";
  return std::string(api.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
}

}  // namespace plugin::utils
