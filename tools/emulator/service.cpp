// The generator and validator service. The validator really judges the
// document; the generator really builds the SDK archive, as a job that is
// polled and then downloaded.

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>

#include "core.h"
#include "openapi.h"
#include "sdk_builder.h"
#include "url.h"

namespace emulator {

using nlohmann::json;

namespace {

constexpr const char* kCfInstance = "vantle-emulator-0";
constexpr const char* kApi = "/vantle/api/";

// Besides the message, a reply from here names kCfInstance, the same instance name that
// parseErrorReply sends.
void errorReply(httplib::Response& res, int status, const std::string& message) {
  SendJson(res, status, {{"message", message}, {"cfInstance", kCfInstance}});
}

// The reply of both services when the document could not be read.
void parseErrorReply(httplib::Response& res, const std::string& message, const std::string& code,
                     const std::string& detail, const std::string& resource) {
  // The doubled braces around the error make "errors" an array holding one object. The callers
  // reuse this shape for bad input in general, such as an empty SDK name or an unknown platform,
  // and tell the cases apart by code.
  SendJson(
      res, 400,
      {{"message", message},
       {"cfInstance", kCfInstance},
       {"errors", {{{"code", code}, {"field", ""}, {"message", detail}, {"resource", resource}}}}});
}

// Either ok is true and body holds the document, which may be empty, or ok is false and error says
// why. Test ok rather than the body.
struct Fetched {
  bool ok = false;
  std::string body;
  std::string error;
};

// The service fetches document URLs itself. Here only the emulator's own
// hosts may be reached (127.0.0.1, localhost, and 127.0.0.2 when it listens
// there), so no test can make the emulator talk to the outside world,
// whatever URL the plug-in sends.
Fetched fetchDocument(const Core& core, const std::string& start) {
  std::string address = start;
  // Each round makes at most one request, so a chain of four redirects still gets its answer in
  // the fifth round, while a fifth redirect ends in the error below the loop.
  for (int hop = 0; hop < 5; ++hop) {
    auto url = ParseUrl(address);
    if (!url) return {false, "", "not an absolute http or https URL: " + address};
    // This stands inside the loop so that the target of a redirect is judged like the first URL.
    // Checking only the start would let an own host redirect the fetch to an outside one.
    if (!core.OwnHost(url->host)) {
      return {false, "", "the emulator fetches documents from 127.0.0.1 and localhost only"};
    }
    // The second address is a relay onto the same listeners: go to them.
    const std::string host = url->host == kSecondAddress ? kAddress : url->host;
    // The port in the URL may be a relay's, so it is mapped as well as the host. url keeps the
    // address as it was given, which the Host header and relative redirects below depend on.
    const int port = core.InnerPort(url->port);
    httplib::Client client(url->scheme + "://" + host + ":" + std::to_string(port));
    if (url->scheme == "https") {
      // HTTPS fetches verify the server's certificate against the emulator's CA file, since the
      // system's store need not know that CA.
      client.set_ca_cert_path(core.caFile.c_str());
      client.enable_server_certificate_verification(true);
    }
    // The limits, in seconds, hold for one hop, as every round makes a new client; a chain of
    // redirects can take several times as long.
    client.set_connection_timeout(5, 0);
    client.set_read_timeout(10, 0);
    httplib::Headers headers = {{"X-Vantle-Emulator", "fetch"}};
    // Behind a relay the listener's own address differs; the request still
    // names the address it was given.
    if (host != url->host || port != url->port) {
      headers.emplace("Host", url->host + ":" + std::to_string(url->port));
    }
    auto result = client.Get(url->target, headers);
    if (!result)
      return {false, "", "cannot fetch " + address + ": " + httplib::to_string(result.error())};
    int status = result->status;
    // httplib does not follow redirects by default, so they arrive here and go through the host
    // check again. A redirect status without a Location header falls through and is reported as an
    // unexpected status.
    if ((status == 301 || status == 302 || status == 303 || status == 307 || status == 308) &&
        result->has_header("Location")) {
      std::string location = result->get_header_value("Location");
      if (!location.empty() && location[0] == '/') {
        location = url->scheme + "://" + url->host + ":" + std::to_string(url->port) + location;
      }
      address = location;
      continue;
    }
    // Only 200 counts as a document; other successes such as 204 are errors too.
    if (status != 200) {
      return {false, "", address + " answered with status " + std::to_string(status)};
    }
    return {true, result->body, ""};
  }
  return {false, "", "too many redirects from " + start};
}

// Validator ------------------------------------------------------------------

void verdictReply(httplib::Response& res, const std::string& text, const std::string& resource) {
  // Two kinds of bad document are kept apart: text that cannot be parsed gets status 400, while a
  // parsed document that breaks the rules gets 200 with "FAIL" and its findings.
  ParsedDocument parsed = ParseDocument(text);
  if (!parsed.root) {
    return parseErrorReply(res, "Unable to parse the OpenAPI document", "parse_error", parsed.error,
                           resource);
  }
  Verdict verdict = CheckDocument(*parsed.root);
  json errors = json::array(), warnings = json::array();
  for (const Finding& f : verdict.errors)
    errors.push_back({{"path", f.path}, {"keyword", f.keyword}});
  for (const std::string& w : verdict.warnings) warnings.push_back({{"message", w}});
  SendJson(res, 200,
           {{"status", verdict.Passed() ? "PASS" : "FAIL"},
            {"details", {{"errors", errors}, {"warnings", warnings}}}});
}

// form is what follows "validate/" in the path: "upload", "raw", or empty for the plain path. The
// three forms differ in where the text comes from and in the resource named in errors; all end in
// verdictReply.
void serveValidate(const Core& core, const std::string& form, const httplib::Request& req,
                   httplib::Response& res) {
  if (form == "upload") {
    if (!req.has_file("file")) {
      return parseErrorReply(res, "No document uploaded", "missing_file",
                             "the form has no part \"file\"", "file");
    }
    auto file = req.get_file_value("file");
    return verdictReply(res, file.content, file.filename);
  }
  if (form == "raw") {
    if (req.body.empty()) {
      return parseErrorReply(res, "No document sent", "empty_body", "the request body is empty",
                             "body");
    }
    return verdictReply(res, req.body, "body");
  }
  // form == "": the document is named by the "url" query parameter.
  std::string url = req.get_param_value("url");
  // get_param_value returns an empty string for an absent parameter, so a missing and an empty url
  // are answered alike.
  if (url.empty()) {
    return parseErrorReply(res, "No document URL", "missing_url", "the url parameter is missing",
                           "url");
  }
  Fetched fetched = fetchDocument(core, url);
  if (!fetched.ok) {
    return parseErrorReply(res, "Unable to fetch the OpenAPI document", "fetch_failed",
                           fetched.error, url);
  }
  verdictReply(res, fetched.body, url);
}

// Generator ------------------------------------------------------------------

// The archive of a generation with filler: built on first use into the state
// directory, and taken from there by every later job with the same input.
std::string cachedArchive(Core& core, const std::string& name, const std::string& platform,
                          const nlohmann::ordered_json& document, std::uint64_t fillerBytes) {
  // The zero bytes keep the parts apart: without them, name "ab" with platform "c" would share a
  // key with "a" and "bc". The document is dumped compactly, so its original whitespace does not
  // matter but its member order does. With the replace handler, invalid UTF-8 does not make dump
  // throw.
  const std::string key = name + '\0' + platform + '\0' + std::to_string(fillerBytes) + '\0' +
                          document.dump(-1, ' ', false, json::error_handler_t::replace);
  // The lock is held during the build, so a second job with the same input waits and then finds
  // the file instead of writing the same one at the same time. It is not core.mutex, so polls and
  // downloads go on meanwhile.
  std::lock_guard lock(core.archiveMutex);
  auto it = core.archiveFiles.find(key);
  if (it != core.archiveFiles.end()) return it->second;

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // The key holds the whole document and zero bytes, so it cannot serve as a file name; a SHA-256
  // digest of it does.
  if (EVP_Digest(key.data(), key.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("cannot name the SDK archive");
  }
  std::string hex;
  // Eight digest bytes give 16 hex digits, high half first: 0xA7 becomes "a7".
  for (unsigned int i = 0; i < 8 && i < length; ++i) {
    static constexpr char kHex[] = "0123456789abcdef";
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  std::string path = core.stateDir + "/sdk-" + hex + ".zip";
  WriteSdkArchive(path, name, platform, document, fillerBytes);
  // Recorded only after the write succeeded. If WriteSdkArchive throws, no entry remains and the
  // next job with this input builds again.
  core.archiveFiles[key] = path;
  return path;
}

std::string isoNow() {
  std::time_t now = std::time(nullptr);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
  return text;
}

// The archive is built here, before the reply; later polls only play back the scenario's statuses.
// Bad names, platforms and unparsable text are refused with 400 and leave no job, whereas a parsed
// but invalid document gets a 202 and a job that fails when polled.
void startJob(Core& core, const httplib::Request& req, httplib::Response& res,
              const std::string& name, const std::string& platform, const std::string& text,
              const std::string& resource) {
  if (name.empty()) {
    return parseErrorReply(res, "No SDK name given", "missing_name", "the SDK name is empty",
                           "name");
  }
  if (!IsKnownPlatform(platform)) {
    return parseErrorReply(res, "Unknown platform '" + platform + "'", "unknown_platform",
                           "supported: ios_swift, server_swift, android, go, js", "platform");
  }
  ParsedDocument parsed = ParseDocument(text);
  if (!parsed.root) {
    return parseErrorReply(res, "Unable to parse the OpenAPI document", "parse_error", parsed.error,
                           resource);
  }
  Verdict verdict = CheckDocument(*parsed.root);

  Job job;
  job.id = NewGuid();
  job.name = name;
  job.platform = platform;
  std::string base;
  std::uint64_t fillerBytes = 0;
  {
    // The settings are copied and the lock released before the slow build, so other requests are
    // not held up and a change of the scenario does not affect this job halfway.
    std::lock_guard lock(core.mutex);
    job.statuses = core.scenario.jobStatuses;
    base = core.scenario.jobUrlBase;
    fillerBytes = core.scenario.sdkFillerBytes;
  }
  if (base.empty()) base = core.BaseUrlOf(req);
  if (verdict.Passed() && fillerBytes > 0) {
    // With filler, the job keeps only the path of a file that other jobs may share; without it,
    // the job holds the archive bytes itself. serveDownload tells the two apart by which member is
    // empty.
    job.archiveFile = cachedArchive(core, name, platform, *parsed.root, fillerBytes);
  } else if (verdict.Passed()) {
    job.archive = BuildSdkArchive(name, platform, *parsed.root);
  } else {
    // An invalid document fails the job where it would have finished.
    for (std::string& status : job.statuses) {
      // {"RUNNING", "FINISHED"} thus becomes {"RUNNING", "VALIDATION_FAILED"}. Both archive
      // members stay empty, which serveDownload takes as a job without an SDK.
      if (status == "FINISHED") status = "VALIDATION_FAILED";
    }
    std::string message = "The OpenAPI document is not valid:";
    for (const Finding& f : verdict.errors) message += " " + f.path + " (" + f.keyword + ")";
    job.messages.push_back(message);
  }
  job.pollsToFinish = job.statuses.size();
  // Finds the index of the first "FINISHED": {"QUEUED", "RUNNING", "FINISHED"} gives 2, and
  // {"FINISHED"} gives 0.
  for (std::size_t i = 0; i < job.statuses.size(); ++i) {
    if (job.statuses[i] == "FINISHED") {
      job.pollsToFinish = i;
      break;
    }
  }
  // Built while job is intact, since its contents are moved into core.jobs below.
  json reply = {{"start", isoNow()},
                {"message", "Generating " + name + " for " + platform},
                {"job",
                 {{"id", job.id},
                  {"url", base + kApi + std::string("generator/") + job.id + "/download"},
                  {"docs", base + kApi + std::string("generator/") + job.id + "/docs"}}},
                {"errors", json::array()}};
  {
    std::lock_guard lock(core.mutex);
    core.jobs[job.id] = std::move(job);
  }
  SendJson(res, 202, reply);
}

// An unknown id is not an HTTP error: the reply is a 200 with the status "NONEXISTENT".
void serveStatus(Core& core, const std::string& id, httplib::Response& res) {
  std::lock_guard lock(core.mutex);
  auto it = core.jobs.find(id);
  if (it == core.jobs.end()) {
    SendJson(res, 200,
             {{"status", "NONEXISTENT"}, {"messages", {{{"message", "No job with id " + id}}}}});
    return;
  }
  Job& job = it->second;
  // The count is read before it is raised, and min keeps it on the last entry: {"RUNNING",
  // "FINISHED"} answers RUNNING, FINISHED, FINISHED and so on.
  const std::string status = job.statuses[std::min(job.polls, job.statuses.size() - 1)];
  ++job.polls;
  json messages = json::array();
  for (const std::string& m : job.messages) messages.push_back({{"message", m}});
  // Only a "FAILED" from the scenario comes without a message; a validation failure brings the one
  // that startJob wrote.
  if (messages.empty() && status == "FAILED") {
    messages.push_back({{"message", "The generator failed to build the SDK"}});
  }
  SendJson(res, 200, {{"status", status}, {"messages", messages}});
}

// Big archives go out piece by piece from their file.
void streamFile(httplib::Response& res, const std::string& path, const std::string& name) {
  // shared_ptr calls its deleter even for a null pointer, and fclose must not get one, hence the
  // test. The content provider holds a copy, so the file stays open until the response is done
  // with it.
  std::shared_ptr<std::FILE> file(std::fopen(path.c_str(), "rb"), [](std::FILE* f) {
    if (f != nullptr) std::fclose(f);
  });
  // The size is taken from the open file, not from the path, so it belongs to the same file that
  // is read even if the path is replaced meanwhile.
  struct stat st {};
  if (!file || fstat(fileno(file.get()), &st) != 0) {
    return errorReply(res, 500, "The SDK archive cannot be read");
  }
  res.status = 200;
  res.set_header("Content-Disposition", "attachment; filename=\"" + name + ".zip\"");
  // httplib calls the provider after the handler has returned, again and again with the next
  // offset, until the announced size is sent.
  res.set_content_provider(static_cast<std::size_t>(st.st_size), "application/zip",
                           [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             char buffer[64 * 1024];
                             // length is all that remains, so it is capped to the buffer. A short
                             // read is fine, as the next call goes on from there.
                             ssize_t n =
                                 pread(fileno(file.get()), buffer, std::min(length, sizeof buffer),
                                       static_cast<off_t>(offset));
                             // An error or an early end of the file breaks off the transfer; going
                             // on would ask for the same bytes forever.
                             if (n <= 0) return false;
                             return sink.write(buffer, static_cast<std::size_t>(n));
                           });
}

// For an archive file the lock covers only the lookup and the opening, because the streaming
// happens after the return and uses nothing of the job.
void serveDownload(Core& core, const std::string& id, httplib::Response& res) {
  std::lock_guard lock(core.mutex);
  auto it = core.jobs.find(id);
  if (it == core.jobs.end()) return errorReply(res, 404, "No job with id " + id);
  const Job& job = it->second;
  // Checked before the progress, so a job that failed validation answers 404 from the start and
  // never 409.
  if (job.archive.empty() && job.archiveFile.empty()) {
    return errorReply(res, 404, "The job produced no SDK");
  }
  // polls counts answered polls. With "FINISHED" at index 2, the third poll reports it and raises
  // polls to 3, which is when the download opens. At index 0 no poll is needed.
  bool finished = job.pollsToFinish == 0 || job.polls > job.pollsToFinish;
  if (!finished) return errorReply(res, 409, "The job is not finished yet");
  if (!job.archiveFile.empty()) return streamFile(res, job.archiveFile, job.name);
  res.status = 200;
  res.set_header("Content-Disposition", "attachment; filename=\"" + job.name + ".zip\"");
  res.set_content(job.archive, "application/zip");
}

// The segments after "generator/" choose the action: GET ID/status and ID/download for a job, and
// POST upload/PLATFORM, PLATFORM or NAME/PLATFORM to start one from a form, a JSON descriptor with
// a URL, or the raw body.
void serveGenerator(Core& core, const std::vector<std::string>& segments,
                    const httplib::Request& req, httplib::Response& res) {
  const std::size_t n = segments.size();
  if (req.method == "GET" && n == 2 && segments[1] == "status") {
    return serveStatus(core, segments[0], res);
  }
  if (req.method == "GET" && n == 2 && segments[1] == "download") {
    return serveDownload(core, segments[0], res);
  }
  if (req.method != "POST") return errorReply(res, 405, "Method not allowed");
  // Tested before the NAME/PLATFORM form below, so "upload" as first segment always means the form
  // upload and cannot be an SDK name there.
  if (n == 2 && segments[0] == "upload") {
    if (!req.has_file("file")) {
      return parseErrorReply(res, "No document uploaded", "missing_file",
                             "the form has no part \"file\"", "file");
    }
    auto file = req.get_file_value("file");
    return startJob(core, req, res, req.get_param_value("name"), segments[1], file.content,
                    file.filename);
  }
  if (n == 1) {
    // Parsing without exceptions gives a discarded value for bad JSON; that is no object, so it
    // meets the same 400 as a wrong shape.
    json descriptor = json::parse(req.body, nullptr, false);
    if (!descriptor.is_object() || !descriptor.contains("swaggerUrl") ||
        !descriptor["swaggerUrl"].is_string()) {
      return parseErrorReply(res, "Bad generation request", "bad_request",
                             "expected {\"name\", \"options\", \"swaggerUrl\"}", "body");
    }
    // A missing name, or one that is not a string, becomes empty and is refused by startJob, after
    // the document was fetched.
    std::string name = descriptor.contains("name") && descriptor["name"].is_string()
                           ? descriptor["name"].get<std::string>()
                           : std::string();
    std::string url = descriptor["swaggerUrl"].get<std::string>();
    Fetched fetched = fetchDocument(core, url);
    if (!fetched.ok) {
      return parseErrorReply(res, "Unable to fetch the OpenAPI document", "fetch_failed",
                             fetched.error, url);
    }
    return startJob(core, req, res, name, segments[0], fetched.body, url);
  }
  if (n == 2) return startJob(core, req, res, segments[0], segments[1], req.body, "body");
  errorReply(res, 404, "Not found");
}

// Segments of the raw path after the prefix, each decoded on its own, so that
// an encoded "/" inside a name stays inside that name.
std::vector<std::string> rawSegments(const std::string& target, std::size_t prefixLength) {
  // After the prefix, "my%2Fapi/android?x=1" gives "my/api" and "android". Decoding before the
  // split would give three segments.
  std::string path = target.substr(0, target.find('?'));
  std::vector<std::string> segments;
  std::size_t start = prefixLength;
  // With <= a trailing slash yields an empty last segment: "ID/status/" has three segments and so
  // is not taken for a status request. An empty rest gives one empty segment.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    segments.push_back(PercentDecode(path.substr(start, end - start), false));
    start = end + 1;
  }
  return segments;
}

}  // namespace

// Returns false, with res untouched, only for paths outside kApi; true means that res holds the
// answer, be it an error.
bool ServeService(Core& core, const httplib::Request& req, httplib::Response& res) {
  const std::string validate = std::string(kApi) + "validate";
  const std::string generator = std::string(kApi) + "generator/";
  std::string rawPath = req.target.substr(0, req.target.find('?'));
  if (rawPath.rfind(kApi, 0) != 0) return false;

  // Only a GET download can be excused from the token, by the scenario's downloadRequiresToken.
  bool download = req.method == "GET" && rawPath.rfind(generator, 0) == 0 && rawPath.size() > 9 &&
                  rawPath.compare(rawPath.size() - 9, 9, "/download") == 0;
  bool tokenNeeded = true;
  if (download) {
    // The lock ends with this block, as the handlers called below take core.mutex themselves.
    std::lock_guard lock(core.mutex);
    tokenNeeded = core.scenario.downloadRequiresToken;
  }
  // The token comes before path and method, so an unknown path under kApi without a valid token
  // gets 401, not 404.
  if (tokenNeeded && !core.Authorized(req)) {
    errorReply(res, 401, "Unauthorized: the bearer token is missing, expired or revoked");
    return true;
  }

  if (rawPath == validate || rawPath == validate + "/upload" || rawPath == validate + "/raw") {
    if (req.method != "POST") {
      errorReply(res, 405, "Method not allowed");
    } else {
      // The + 1 skips the slash: ".../validate/raw" passes "raw".
      serveValidate(core, rawPath == validate ? "" : rawPath.substr(validate.size() + 1), req, res);
    }
    return true;
  }
  if (rawPath.rfind(generator, 0) == 0) {
    serveGenerator(core, rawSegments(req.target, generator.size()), req, res);
    return true;
  }
  errorReply(res, 404, "Not found");
  return true;
}

}  // namespace emulator
