/*
 * Keeps the host configuration file as one record in memory and decodes the claims of stored
 * access tokens. Getters go through Read under the shared lock and setters through write under the
 * exclusive one; both load the file on first use, and a setter then saves the whole record. The
 * token functions build on DecodeTokenClaims and give empty results for text they cannot decode. A
 * renewal uses them to tell whether the file still belongs to the same login before it saves.
 */
#include "sdk/configuration/host_config.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <nlohmann/json.hpp>
#include <utility>

#include "sdk/configuration/read_again.h"
#include "sdk/configuration/read_document.h"
#include "sdk/json_bounds.h"

namespace sdk::configuration {
namespace {

using json = nlohmann::ordered_json;

// Works byte by byte. The lambda takes an unsigned char because std::tolower is undefined for
// negative values, which a plain char may hold.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Strict decoder: a length that is not a multiple of 4, a character outside the alphabet or
// misplaced padding gives nothing, and empty input gives an empty string. For example "TWE=" has
// the values 19, 22, 4 and one pad, which make the triple 0x4D6100; with one pad only its first
// two bytes are kept, "Ma".
std::optional<std::string> decodeStdBase64(const std::string& in) {
  // Built once, on the first call; -1 marks a character outside the alphabet.
  static const std::array<int, 256> table = [] {
    std::array<int, 256> t{};
    t.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = i;
    return t;
  }();
  if (in.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(in.size() / 4 * 3);
  for (size_t i = 0; i < in.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = in[i + static_cast<size_t>(k)];
      if (c == '=') {
        // Padding only at the end of the last quantum, and at most two.
        if (i + 4 != in.size() || k < 2) return std::nullopt;
        v[k] = 0;
        ++pad;
        continue;
      }
      // A character after padding, as in "TW=E", is refused.
      if (pad > 0) return std::nullopt;
      v[k] = table[static_cast<unsigned char>(c)];
      // Checked before the shifts below, so that -1 never reaches the triple.
      if (v[k] < 0) return std::nullopt;
    }
    unsigned triple = (static_cast<unsigned>(v[0]) << 18) | (static_cast<unsigned>(v[1]) << 12) |
                      (static_cast<unsigned>(v[2]) << 6) | static_cast<unsigned>(v[3]);
    out += static_cast<char>((triple >> 16) & 0xFF);
    // One pad leaves two bytes of the triple and two pads leave one.
    if (pad < 2) out += static_cast<char>((triple >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(triple & 0xFF);
  }
  return out;
}

// Whether the host file's record `stored` names the IAM login of `ours`: the
// same region, and the same user ("iam_id") and account in the IAM token;
// where the token of `ours` names no user, the region decides. The token
// endpoint follows from the Cloud Foundry target, which the session file
// holds.
bool namesIAMLogin(const HostConfigData& stored, const HostConfigData& ours) {
  // Also empty when our token does not decode, so a record without a readable token is matched on
  // its region alone.
  const std::string user = TokenTextClaim(ours.IAMToken, "iam_id");
  return stored.Region == ours.Region &&
         (user.empty() || (TokenTextClaim(stored.IAMToken, "iam_id") == user &&
                           NewIAMTokenInfo(stored.IAMToken).Accounts.AccountID ==
                               NewIAMTokenInfo(ours.IAMToken).Accounts.AccountID));
}

// Keeps empty parts and returns at least one: "a..b" split at '.' gives "a", "" and "b", and an
// empty text gives one empty part.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = s.find(sep, start);
    if (end == std::string::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

std::string DefaultPluginRepoURL() { return "https://plugins.nimbra.cloud"; }
std::string DefaultCLIInfoEndpoint() { return "https://clis.ng.nimbra.cloud/info"; }

hostConfigRepository::hostConfigRepository(std::shared_ptr<Persistor> persistor,
                                           ErrorHandler onError)
    : persistor_(std::move(persistor)), onError_(std::move(onError)) {}

// Defined here and not in the header, where ReadDocument is only declared: the unique_ptr member
// needs the complete type to destroy it.
hostConfigRepository::~hostConfigRepository() = default;

std::optional<Error> hostConfigRepository::load() {
  // A standard exception becomes an Error, so that call_once sees a normal return. One that
  // escaped would leave the flag unset, and the next access would load again.
  try {
    json raw;
    auto err = persistor_->Load(raw);
    // A missing file is a first use, not a failure: the record starts with the default repository
    // and is written at once, so only a failed save is returned. read_ stays null, as there was no
    // document to keep.
    if (err && err->IsNotExist()) {
      data_ = HostConfigData{};
      data_.PluginRepos =
          std::vector<sdk::models::PluginRepo>{{kDefaultPluginRepoName, DefaultPluginRepoURL()}};
      return persistor_->Save(sdk::codec::ToJson(data_));
    }
    if (!err) err = NotARecord(raw, kHostFileRules.record);
    if (err) {
      // The host's file to mend: never rewritten from here.
      damaged_ = err;
      return err;
    }
    // Decodes from a const view because raw is moved into read_ on the next line. A mismatch is
    // returned only after that and does not set damaged_, so later saves still have the document
    // as it was read.
    Status mismatch = sdk::codec::DecodeDocument(std::as_const(raw), data_, kHostFileRules);
    read_ = KeepAsRead(std::move(raw), data_, kHostFileRules);
    return mismatch;
  } catch (const std::exception& e) {
    return Error(JSONErrorText(e));
  }
}

// The caller holds the lock. The handler runs after the once-flag is set, so
// a handler that throws never causes a second load.
void hostConfigRepository::ensureLoaded() {
  std::optional<Error> failure;
  // Readers hold only the shared lock, so several can arrive here together. One of them fills
  // data_ while the others wait for it to finish.
  std::call_once(initOnce_, [&] { failure = load(); });
  // failure is local, so only the call that did the load reports it. The handler runs while lock_
  // is held and must not call back into this repository.
  if (failure && onError_) onError_(*failure);
}

// Loads before applying the change, so that the change lands on the file's values and the save
// does not replace them with defaults. The change stays in memory even when the load or the save
// fails.
template <class F>
void hostConfigRepository::write(F&& change) {
  std::unique_lock guard(lock_);
  ensureLoaded();
  std::forward<F>(change)(data_);
  save();
}

void hostConfigRepository::save() {
  // read_ is null when the file was missing or damaged. When damaged_ is set, the stored failure
  // is reported again in place of a write.
  Status err = SaveRecord(data_, read_.get(), damaged_,
                          [this](const json& document) { return persistor_->Save(document); });
  if (err && onError_) onError_(*err);
}

std::string hostConfigRepository::Region() {
  return Read([](const HostConfigData& d) { return d.Region; });
}
std::string hostConfigRepository::IAMToken() {
  return Read([](const HostConfigData& d) { return d.IAMToken; });
}
std::string hostConfigRepository::IAMRefreshToken() {
  return Read([](const HostConfigData& d) { return d.IAMRefreshToken; });
}
sdk::models::Account hostConfigRepository::Account() {
  return Read([](const HostConfigData& d) { return d.Account; });
}
bool hostConfigRepository::HasAccount() {
  // The GUID alone decides; an account with only a name does not count.
  return Read([](const HostConfigData& d) { return !d.Account.GUID.empty(); });
}
std::vector<sdk::models::PluginRepo> hostConfigRepository::PluginRepos() {
  return Read([](const HostConfigData& d) {
    // Callers cannot tell an absent list from an empty one here; the record keeps the difference
    // for the file.
    return d.PluginRepos.value_or(std::vector<sdk::models::PluginRepo>{});
  });
}
std::optional<sdk::models::PluginRepo> hostConfigRepository::PluginRepo(const std::string& name) {
  const std::string wanted = lower(name);
  // Searches a copy, so the lock is already released during the comparison.
  for (auto& repo : PluginRepos()) {
    if (lower(repo.Name) == wanted) return repo;
  }
  return std::nullopt;
}
std::string hostConfigRepository::Locale() {
  return Read([](const HostConfigData& d) { return d.Locale; });
}
std::string hostConfigRepository::Trace() {
  return Read([](const HostConfigData& d) { return d.Trace; });
}
std::string hostConfigRepository::ColorEnabled() {
  return Read([](const HostConfigData& d) { return d.ColorEnabled; });
}
int hostConfigRepository::HTTPTimeout() {
  return Read([](const HostConfigData& d) { return d.HTTPTimeout; });
}
std::string hostConfigRepository::CLIInfoEndpoint() {
  std::string endpoint = Read([](const HostConfigData& d) { return d.CLIInfoEndpoint; });
  // The default is filled in on reading only. The record keeps its empty text, so a later save
  // does not write the default into the file.
  return endpoint.empty() ? DefaultCLIInfoEndpoint() : endpoint;
}
bool hostConfigRepository::CheckCLIVersionDisabled() {
  return Read([](const HostConfigData& d) { return d.CheckCLIVersionDisabled; });
}
bool hostConfigRepository::UsageStatsDisabled() {
  return Read([](const HostConfigData& d) { return d.UsageStatsDisabled; });
}

void hostConfigRepository::SetRegion(const std::string& v) {
  write([&](HostConfigData& d) { d.Region = v; });
}
void hostConfigRepository::SetIAMToken(const std::string& v) {
  write([&](HostConfigData& d) { d.IAMToken = v; });
}
void hostConfigRepository::SetIAMRefreshToken(const std::string& v) {
  write([&](HostConfigData& d) { d.IAMRefreshToken = v; });
}
void hostConfigRepository::SetIAMTokens(const std::string& access, const std::string& refresh) {
  // One write for both: two separate setters would save twice and leave the new access token
  // beside the old refresh token in between.
  write([&](HostConfigData& d) {
    d.IAMToken = access;
    d.IAMRefreshToken = refresh;
  });
}
void hostConfigRepository::SetRenewedIAMTokens(const std::string& access,
                                               const std::string& refresh) {
  // Does not go through write, which would save unconditionally.
  std::unique_lock guard(lock_);
  ensureLoaded();
  // As CFConfigStore::SetRenewedTokens.
  const bool ours =
      damaged_ || FileNamesLogin(*persistor_, kHostFileRules, data_, namesIAMLogin, onError_);
  data_.IAMToken = access;
  data_.IAMRefreshToken = refresh;
  // Memory has the new tokens either way; only the save depends on the login.
  if (ours) save();
}
void hostConfigRepository::SetAccount(const sdk::models::Account& v) {
  write([&](HostConfigData& d) { d.Account = v; });
}
void hostConfigRepository::SetPluginRepo(const sdk::models::PluginRepo& v) {
  write([&](HostConfigData& d) {
    // Turns an absent list into an empty one before appending.
    if (!d.PluginRepos) d.PluginRepos.emplace();
    d.PluginRepos->push_back(v);
  });
}
void hostConfigRepository::UnSetPluginRepo(const std::string& name) {
  const std::string wanted = lower(name);
  write([&](HostConfigData& d) {
    // Leaves only the lambda; write still saves the record.
    if (!d.PluginRepos) return;
    auto& repos = *d.PluginRepos;
    auto it = std::find_if(repos.begin(), repos.end(), [&](const sdk::models::PluginRepo& r) {
      return lower(r.Name) == wanted;
    });
    // Erases one entry. Since SetPluginRepo appends duplicates, a list of "Foo" and "foo" still
    // holds "foo" after one call.
    if (it != repos.end()) repos.erase(it);
  });
}
void hostConfigRepository::SetHTTPTimeout(int v) {
  write([&](HostConfigData& d) { d.HTTPTimeout = v; });
}
void hostConfigRepository::SetCheckCLIVersionDisabled(bool v) {
  write([&](HostConfigData& d) { d.CheckCLIVersionDisabled = v; });
}
void hostConfigRepository::SetCLIInfoEndpoint(const std::string& v) {
  write([&](HostConfigData& d) { d.CLIInfoEndpoint = v; });
}
void hostConfigRepository::SetUsageStatsDisabled(bool v) {
  write([&](HostConfigData& d) { d.UsageStatsDisabled = v; });
}
void hostConfigRepository::SetColorEnabled(const std::string& v) {
  write([&](HostConfigData& d) { d.ColorEnabled = v; });
}
void hostConfigRepository::SetLocale(const std::string& v) {
  write([&](HostConfigData& d) { d.Locale = v; });
}
void hostConfigRepository::SetTrace(const std::string& v) {
  write([&](HostConfigData& d) { d.Trace = v; });
}
void hostConfigRepository::ClearSession() {
  // One save for all three, so the file never holds an account without its tokens or the reverse.
  // The region and the settings stay.
  write([](HostConfigData& d) {
    d.IAMToken.clear();
    d.IAMRefreshToken.clear();
    d.Account = sdk::models::Account{};
  });
}
void hostConfigRepository::ClearAPICache() {
  write([](HostConfigData& d) { d.Region.clear(); });
}

std::optional<std::string> DecodeTokenClaims(const std::string& token) {
  auto parts = split(token, ' ');
  // The type word is required: "Bearer h.c.s" gives two parts, while a bare "h.c.s" gives one and
  // decodes to nothing.
  if (parts.size() < 2) return std::nullopt;
  auto segments = split(parts[1], '.');
  if (segments.size() < 3) return std::nullopt;
  std::string claims = segments[1];
  // Restores the padding that tokens leave out: 10 characters get "==" and 11 get "=", both making
  // 12. After the first append the remainder is 0, so the second test does not fire. A remainder
  // of 1 is left alone and refused by the decoder for its length.
  if (claims.size() % 4 == 2) claims += "==";
  if (claims.size() % 4 == 3) claims += "=";
  return decodeStdBase64(claims);
}

std::string TokenTextClaim(const std::string& token, const std::string& name) {
  auto claims = DecodeTokenClaims(token);
  if (!claims) return "";
  // Measured on the text before parsing, so that claims nested too deeply or holding too many
  // values are turned away without building the document.
  const sdk::JSONShape shape = sdk::ShapeOf(*claims, sdk::kMaxJSONNesting);
  if (shape.tooDeep || shape.values > sdk::kMaxJSONValues) return "";
  try {
    const auto doc = json::parse(*claims);
    // On a document that is not an object, find gives end(), so an array or a number also yields
    // an empty text.
    const auto it = doc.find(name);
    return it != doc.end() && it->is_string() ? it->get<std::string>() : "";
  } catch (const std::exception&) {
    return "";
  }
}

IAMTokenInfo NewIAMTokenInfo(const std::string& token) {
  auto claims = DecodeTokenClaims(token);
  if (!claims) return {};
  try {
    json doc;
    if (sdk::codec::Parse(*claims, doc)) return {};
    IAMTokenInfo info;
    // Any mismatch discards the whole result, so a partly filled record is never returned. Claims
    // of {"account":{"bss":"a1"}} give the AccountID "a1" and leave IMSAccountID empty, since an
    // absent member is no mismatch.
    if (sdk::codec::DecodeDocument(doc, info, sdk::codec::FileRules("IAMTokenInfo"))) return {};
    return info;
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace sdk::configuration
