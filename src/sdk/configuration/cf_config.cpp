#include "sdk/configuration/cf_config.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "sdk/configuration/host_config.h"
#include "sdk/configuration/persistor.h"
#include "sdk/configuration/read_again.h"
#include "sdk/configuration/read_document.h"
#include "sdk/files/files.h"
#include "sdk/platform/paths.h"

namespace sdk::configuration {
namespace {

using json = nlohmann::ordered_json;

std::string parentDir(const std::string& path) {
  return platform::ParentDirectory(platform::NativePathStyle(), path);
}

// Whether the session `stored` names the login of `ours`: a version 3
// session with the same token endpoints, the same target and the same user.
// The user is the GUID the access token names ("user_id"), which names one
// user of one login server for good, where a user name may be changed or, in
// another origin, belong to someone else. Where `ours` names no user (a
// token that is not a JWT), the endpoints and the target decide.
bool namesLogin(const CFConfigData& stored, const CFConfigData& ours) {
  const std::string user = TokenTextClaim(ours.AccessToken, "user_id");
  return stored.ConfigVersion == kCFConfigVersion &&
         stored.AuthorizationEndpoint == ours.AuthorizationEndpoint &&
         stored.UaaEndpoint == ours.UaaEndpoint && stored.Target == ours.Target &&
         (user.empty() || TokenTextClaim(stored.AccessToken, "user_id") == user);
}

class cfDiskPersistor : public CFConfigPersistor {
 public:
  explicit cfDiskPersistor(std::string filePath)
      : file_(filePath), filePath_(std::move(filePath)) {}

  bool Exists() override { return sdk::files::FileExists(filePath_); }

  Status Load(json& data) override {
    const std::string directory = parentDir(filePath_);
    if (auto err = sdk::files::MkdirAll(directory, 0700)) return err;
    // Where a leading "." does not hide a name, the session's directory is
    // hidden as the system hides one.
    platform::MarkDirectoryHidden(directory);
    return file_.Load(data);
  }

  Status Save(const json& data) override {
    if (auto err = sdk::files::MkdirAll(parentDir(filePath_), 0700)) return err;
    return file_.Save(data);
  }

  // A file of its own beside the session file: the session file itself is
  // replaced by every save, and a lock on the replaced file would guard
  // nothing. A few seconds cover a renewal on any working link; a process
  // that holds the lock longer is stuck, and is not waited for.
  Result<sdk::files::FileLock> Lock() override {
    return sdk::files::FileLock::Acquire(filePath_ + ".lock", std::chrono::seconds(5));
  }

 private:
  DiskPersistor file_;
  std::string filePath_;
};

}  // namespace

std::string CFCommunityRepoURL() { return "https://cf-plugins.nimbra.cloud"; }

std::shared_ptr<CFConfigPersistor> NewCFConfigDiskPersistor(std::string filePath) {
  return std::make_shared<cfDiskPersistor>(std::move(filePath));
}

CFConfigStore::CFConfigStore(std::shared_ptr<CFConfigPersistor> persistor, ErrorHandler errHandler)
    : persistor_(std::move(persistor)), errHandler_(std::move(errHandler)) {
  data_.UAAOAuthClient = "cf";
  if (!persistor_->Exists()) {
    data_.PluginRepos =
        std::vector<sdk::models::PluginRepo>{{kCFCommunityRepoName, CFCommunityRepoURL()}};
  }
}

CFConfigStore::~CFConfigStore() = default;

std::optional<Error> CFConfigStore::load() {
  try {
    json raw;
    Status err = persistor_->Load(raw);
    if (!err) err = NotARecord(raw, kSessionFileRules.record);
    if (!err) {
      // A member of an unexpected type reads as unset and stays in the file
      // as it is: the rest of the session is still good, and the mismatch
      // is not reported.
      (void)sdk::codec::DecodeDocument(std::as_const(raw), data_, kSessionFileRules);
      if (data_.ConfigVersion != kCFConfigVersion) {
        // Another format version reads as no session at all; its file stays
        // as it is until a setter writes version 3.
        data_ = CFConfigData{};
        return std::nullopt;
      }
      read_ = KeepAsRead(std::move(raw), data_, kSessionFileRules);
      return std::nullopt;
    }
    switch (err->GetKind()) {
      case Error::Kind::NotExist:
      case Error::Kind::Empty:
        // Nothing to lose: start the file with what the store holds.
        data_.ConfigVersion = kCFConfigVersion;
        return persistor_->Save(sdk::codec::ToJson(data_));
      case Error::Kind::Malformed:
        // Likely the host's own write cut short: the host mends its file.
        // Until then the session reads as logged out and the file stays.
        damaged_ = err;
        return std::nullopt;
      case Error::Kind::PermissionDenied:
        return err;
      case Error::Kind::Generic:
        break;
    }
    damaged_ = err;
    return err;
  } catch (const std::exception& e) {
    return Error(JSONErrorText(e));
  }
}

// The caller holds the lock; the handler runs once the flag is set, so a
// handler that throws never causes a second load.
void CFConfigStore::ensureLoaded() {
  std::optional<Error> failure;
  std::call_once(initOnce_, [&] { failure = load(); });
  if (failure && errHandler_) errHandler_(*failure);
}

void CFConfigStore::save() {
  data_.ConfigVersion = kCFConfigVersion;
  Status err = SaveRecord(data_, read_.get(), damaged_,
                          [this](const json& document) { return persistor_->Save(document); });
  if (err && errHandler_) errHandler_(*err);
}

bool CFConfigStore::TakeNewerTokens() {
  std::unique_lock guard(lock_);
  ensureLoaded();
  Result<CFConfigData> stored = ReadRecordAgain<CFConfigData>(*persistor_, kSessionFileRules);
  // Another login's pair would carry this command's requests, with that
  // login's bearer token, to this command's services.
  if (!stored || stored->AccessToken.empty() || stored->RefreshToken == data_.RefreshToken ||
      !namesLogin(*stored, data_)) {
    return false;
  }
  data_.AccessToken = std::move(stored->AccessToken);
  data_.RefreshToken = std::move(stored->RefreshToken);
  return true;
}

void CFConfigStore::SetRenewedTokens(const std::string& access, const std::string& refresh) {
  std::unique_lock guard(lock_);
  ensureLoaded();
  // Asked before the record takes the pair: the login in question is the
  // one whose refresh token the renewal spent. A file that was never read
  // is left to save(), which reports why.
  const bool ours =
      damaged_ || FileNamesLogin(*persistor_, kSessionFileRules, data_, namesLogin, errHandler_);
  data_.AccessToken = access;
  data_.RefreshToken = refresh;
  if (ours) save();
}

void CFConfigStore::Close() {
  std::shared_lock guard(lock_);
  ensureLoaded();
}

}  // namespace sdk::configuration
