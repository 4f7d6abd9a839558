/*
 * Declares plain structs that mirror JSON bodies level by level, with no checks or logic of their
 * own. Each one has a static Visit that passes a visitor pairs of JSON key and member reference,
 * and the codec reads, writes and prints through those pairs. A member that is itself a record,
 * list or map is passed as one pair, and the codec descends into it by its type. A new member
 * therefore needs a line in Visit as well, or it is neither filled nor written.
 */
#pragma once
// The JSON records exchanged with the generator and validator service and the
// Cloud Foundry API. Records only: decoding, encoding and the printed forms
// come from the one record codec (sdk/codec/record_codec.h) and work on any
// record through its Visit function, which lists each member with its JSON
// key in declaration order.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sdk/codec/record_codec.h"

namespace plugin::models {

/// A JSON object of any content, kept in the reply's key order. Null means
/// "no map": a fresh record, or a reply that sent null.
using Object = sdk::codec::Json;

namespace codec = sdk::codec;
using sdk::codec::Decode;
using sdk::codec::Encode;
using sdk::codec::EncodeIndented;
using sdk::codec::Printed;

// ---- Generator service ----------------------------------------------------

/// Generation options; none are sent, the service gets an empty object.
struct Options {
  // Has to exist although it visits nothing: Visit is what makes a type a record, and without it
  // the codec could not handle the options member below.
  template <class Self, class V>
  static void Visit(Self&, V&&) {}
};

struct GeneratorJobDescriptor {
  std::string Name;
  // Qualified because the member takes the type's name; a plain Options would change its meaning
  // inside the class, which compilers may reject. The same holds for the other models:: members
  // named after their type.
  models::Options Options;
  std::string OpenAPIURL;

  // Self is deduced, so one body serves both a const record being encoded and a mutable one being
  // filled; the visitor gets references of the same constness.
  template <class Self, class V>
  static void Visit(Self& r, V&& v) {
    v("name", r.Name);
    v("options", r.Options);
    // The service knows this field as swaggerUrl. Only the key travels, so the member can be
    // renamed freely and the key cannot.
    v("swaggerUrl", r.OpenAPIURL);
  }
};

struct GeneratorJob {
  std::string ID;
  std::string URL;
  std::string Docs;

  template <class Self, class V>
  static void Visit(Self& r, V&& v) {
    v("id", r.ID);
    v("url", r.URL);
    v("docs", r.Docs);
  }
};

// Plain data out of a reply, not the sdk::Error that reports a failure. Inside this namespace the
// unqualified name means this record.
struct Error {
  std::string Code;
  std::string Field;
  std::string Message;
  std::string Resource;

  template <class Self, class V>
  static void Visit(Self& r, V&& v) {
    v("code", r.Code);
    v("field", r.Field);
    v("message", r.Message);
    v("resource", r.Resource);
  }
};
using ParseError = Error;

struct GeneratorResponse {
  std::string Start;
  std::string Message;
  GeneratorJob Job;
  // Empty both when the reply has no errors key and when it sends an empty list; a plain vector
  // cannot tell the two apart, unlike the lists in Details.
  std::vector<Error> Errors;

  template <class Self, class V>
  static void Visit(Self& r, V&& v) {
    v("start", r.Start);
    v("message", r.Message);
    v("job", r.Job);
    v("errors", r.Errors);
  }
};

struct Message {
  // A data member may carry its class's name only while the class declares no constructor, so
  // adding one to this struct would stop it compiling.
  std::string Message;

  template <class Self, class V>
  static void Visit(Self& r, V&& v) {
    v("message", r.Message);
  }
};
using Warning = Message;

// Several poll replies may be decoded into one object. A reply without status keeps the earlier
// one, while a messages array replaces the list: after ["a"] and then ["b"] only b remains.
struct JobStatusResponse {
  std::vector<models::Message> Messages;
  std::string Status;

  template <class Self, class V>
  static void Visit(Self& r, V&& v) {
    v("messages", r.Messages);
    v("status", r.Status);
  }
};

struct GeneratorErrorResponse {
  std::string Message;
  std::string CFInstance;

  template <class Self, class V>
  static void Visit(Self& r, V&& v) {
    v("message", r.Message);
    v("cfInstance", r.CFInstance);
  }
};

// Has the two keys of GeneratorErrorResponse plus the list, so a body without errors also decodes
// into it and leaves Errors empty.
struct GeneratorParseError {
  std::string Message;
  std::string CFInstance;
  std::vector<ParseError> Errors;

  template <class Self, class V>
  static void Visit(Self& r, V&& v) {
    v("message", r.Message);
    v("cfInstance", r.CFInstance);
    v("errors", r.Errors);
  }
};

// ---- Validator service ----------------------------------------------------

struct ValidateError {
  std::string Path;
  std::string Keyword;

  template <class Self, class V>
  static void Visit(Self& r, V&& v) {
    v("path", r.Path);
    v("keyword", r.Keyword);
  }
};

/// The lists are optional because the details are shown re-serialised, and
/// there a list the reply left out or sent as null reads null, an empty one [].
struct Details {
  std::optional<std::vector<ValidateError>> Errors;
  // Warning is another name for Message, so only the message text of each entry is kept and shown;
  // its other keys are dropped.
  std::optional<std::vector<Warning>> Warnings;

  template <class Self, class V>
  static void Visit(Self& r, V&& v) {
    v("errors", r.Errors);
    v("warnings", r.Warnings);
  }
};

struct OpenAPIValidatorResponse {
  std::string Status;
  // For a reply of {"status":"x"} both lists inside stay absent, and re-serialising this member
  // gives null for errors and for warnings.
  models::Details Details;

  template <class Self, class V>
  static void Visit(Self& r, V&& v) {
    v("status", r.Status);
    v("details", r.Details);
  }
};

// ---- Cloud Foundry API v2 -------------------------------------------------

struct ResourceMetaData {
  std::string GUID;
  std::string URL;
  std::string CreatedAt;
  std::string UpdatedAt;

  template <class Self, class V>
  static void Visit(Self& r, V&& v) {
    // The printed form has values without keys, so the order of these calls is all that tells them
    // apart. With guid "g", url "/u" and no timestamps it reads "{g /u  }", the empty texts
    // leaving only their separators.
    v("guid", r.GUID);
    v("url", r.URL);
    // Timestamps stay the text the reply sent; nothing here parses them or checks their format.
    v("created_at", r.CreatedAt);
    v("updated_at", r.UpdatedAt);
  }
};

struct DockerCredsJSON {
  std::string RedactedMessage;

  template <class Self, class V>
  static void Visit(Self& r, V&& v) {
    v("redacted_message", r.RedactedMessage);
  }
};

struct AppsEntity {
  std::string Name;
  // Flags and numbers need their initialisers: a key that is missing or null leaves the member
  // untouched, and without a default it would be indeterminate. As a result false or 0 may also
  // mean that the reply said nothing.
  bool Production = false;
  std::string SpaceGUID;
  std::string StackGUID;
  std::string Buildpack;
  std::string DetectedBuildpack;
  Object EnvironmentJSON;
  // Takes whole numbers only. 1024 fits, but 1024.0 or 1e3 is parsed as a floating-point number
  // and reported as a mismatch, with the default left in place.
  int64_t Memory = 0;
  int64_t Instances = 0;
  int64_t DiskQuota = 0;
  std::string State;
  std::string Version;
  std::string Command;
  bool Console = false;
  std::string Debug;
  std::string StagingTaskID;
  std::string PackageState;
  std::string HealthCheckType;
  int64_t HealthCheckTimeout = 0;
  std::string StagingFailedReason;
  std::string StagingFailedDescription;
  bool Diego = false;
  std::string DockerImage;
  std::string PackageUpadatedAt;
  std::string DectedStartCommand;
  bool EnableSSH = false;
  DockerCredsJSON DockerCredentialsJSON;
  std::vector<int64_t> Ports;
  std::string SpaceURL;
  std::string StackURL;
  std::string RoutesURL;
  std::string EventsURL;
  std::string ServiceBindingsURL;
  std::string RouteMappingsURL;

  template <class Self, class V>
  static void Visit(Self& r, V&& v) {
    v("name", r.Name);
    v("production", r.Production);
    v("space_guid", r.SpaceGUID);
    v("stack_guid", r.StackGUID);
    v("buildpack", r.Buildpack);
    v("detected_buildpack", r.DetectedBuildpack);
    v("environment_json", r.EnvironmentJSON);
    v("memory", r.Memory);
    v("instances", r.Instances);
    v("disk_quota", r.DiskQuota);
    v("state", r.State);
    v("version", r.Version);
    v("command", r.Command);
    v("console", r.Console);
    v("debug", r.Debug);
    v("staging_task_id", r.StagingTaskID);
    v("package_state", r.PackageState);
    v("health_check_type", r.HealthCheckType);
    v("health_check_timeout", r.HealthCheckTimeout);
    v("staging_failed_reason", r.StagingFailedReason);
    v("staging_failed_description", r.StagingFailedDescription);
    v("diego", r.Diego);
    v("docker_image", r.DockerImage);
    // Key and member are spelled differently here and in detected_start_command. The key has to
    // match the reply exactly; the member's spelling reaches neither the JSON nor the printed
    // form.
    v("package_updated_at", r.PackageUpadatedAt);
    v("detected_start_command", r.DectedStartCommand);
    v("enable_ssh", r.EnableSSH);
    v("docker_credentials_json", r.DockerCredentialsJSON);
    v("ports", r.Ports);
    v("space_url", r.SpaceURL);
    v("stack_url", r.StackURL);
    v("routes_url", r.RoutesURL);
    v("events_url", r.EventsURL);
    v("service_bindings_url", r.ServiceBindingsURL);
    v("route_mappings_url", r.RouteMappingsURL);
  }
};

/// A space.
struct ResourceEntity {
  std::string Name;
  std::string OrgGUID;
  std::string SpaceQuota;
  bool AllowSSH = false;
  std::string OrgURL;
  std::string DevelopersURL;
  std::string ManagersURL;
  std::string AuditorsURL;
  std::string AppsURL;
  std::string RoutesURL;
  std::string DomainsURL;
  std::string ServiceInstanceURL;
  std::string AppEventsURL;
  std::string EventsURL;
  std::string SecurityGroupsURL;

  template <class Self, class V>
  static void Visit(Self& r, V&& v) {
    v("name", r.Name);
    v("organization_guid", r.OrgGUID);
    // Holds the GUID of the quota definition, not the limits it sets.
    v("space_quota_definition_guid", r.SpaceQuota);
    v("allow_ssh", r.AllowSSH);
    v("organization_url", r.OrgURL);
    v("developers_url", r.DevelopersURL);
    v("managers_url", r.ManagersURL);
    v("auditors_url", r.AuditorsURL);
    v("apps_url", r.AppsURL);
    v("routes_url", r.RoutesURL);
    v("domains_url", r.DomainsURL);
    v("service_instances_url", r.ServiceInstanceURL);
    v("app_events_url", r.AppEventsURL);
    v("events_url", r.EventsURL);
    v("security_groups_url", r.SecurityGroupsURL);
  }
};

/// One element of "resources": the metadata and the entity of an app or a space.
template <class EntityType>
struct CFEntityResource {
  // The object's own GUID is found here. GUIDs inside Entity, such as SpaceGUID or OrgGUID, refer
  // to other objects.
  ResourceMetaData Metadata;
  EntityType Entity;

  template <class Self, class V>
  static void Visit(Self& r, V&& v) {
    v("metadata", r.Metadata);
    v("entity", r.Entity);
  }
};
using CFAppsResource = CFEntityResource<AppsEntity>;
using CFResource = CFEntityResource<ResourceEntity>;

/// One page of a Cloud Foundry listing; apps and spaces share the layout.
template <class ResourceType>
struct CFPage {
  int64_t TotalResults = 0;
  int64_t TotalPages = 0;
  std::string PrevURL;
  // The last page sends null, which leaves a text member as it was. Each page therefore needs a
  // fresh record, or the link of the page before would remain and a loop that follows it would not
  // end.
  std::string NextURL;
  std::vector<ResourceType> Resources;

  template <class Self, class V>
  static void Visit(Self& r, V&& v) {
    v("total_results", r.TotalResults);
    v("total_pages", r.TotalPages);
    v("prev_url", r.PrevURL);
    v("next_url", r.NextURL);
    // An element with a mismatch stays in the list with its other members filled. The error names
    // it counting from 0, so "resources[2].entity.name" is the third.
    v("resources", r.Resources);
  }
};
using CloudFoundryAppsAPIResponse = CFPage<CFAppsResource>;
using GetSpaceGUIDResponse = CFPage<CFResource>;

// Picks one variable and ignores the rest of the group. RunningEnvJSON is the same type, so a
// member added here is read from both the staging and the running group.
struct StagingEnvJSON {
  std::string NimbraRegion;

  template <class Self, class V>
  static void Visit(Self& r, V&& v) {
    v("NIMBRA_REGION", r.NimbraRegion);
  }
};
using RunningEnvJSON = StagingEnvJSON;

struct Limits {
  int64_t FDS = 0;
  int64_t Mem = 0;
  int64_t Disk = 0;

  template <class Self, class V>
  static void Visit(Self& r, V&& v) {
    v("fds", r.FDS);
    v("mem", r.Mem);
    v("disk", r.Disk);
  }
};

struct VCAPAPP {
  models::Limits Limits;
  std::string ApplicationName;
  std::vector<std::string> ApplicationURIs;
  std::string Name;
  std::string SpaceName;
  std::string SpaceID;
  std::vector<std::string> URIs;
  // Expects text: null leaves it empty, while a list or an object is skipped and makes the decode
  // report a mismatch.
  std::string Users;
  std::string Version;
  std::string ApplicationVersion;
  std::string ApplicationID;

  template <class Self, class V>
  static void Visit(Self& r, V&& v) {
    v("limits", r.Limits);
    // This key and "name" fill separate members, as do the two URI lists; neither stands in for
    // the other when one is missing.
    v("application_name", r.ApplicationName);
    v("application_uris", r.ApplicationURIs);
    v("name", r.Name);
    v("space_name", r.SpaceName);
    v("space_id", r.SpaceID);
    v("uris", r.URIs);
    v("users", r.Users);
    v("version", r.Version);
    v("application_version", r.ApplicationVersion);
    v("application_id", r.ApplicationID);
  }
};

// Exists only to mirror a level of nesting: the memory limit sits at
// application_env_json.VCAP_APPLICATION.limits.mem.
struct AppEnv {
  VCAPAPP VCAPApplication;

  template <class Self, class V>
  static void Visit(Self& r, V&& v) {
    v("VCAP_APPLICATION", r.VCAPApplication);
  }
};

struct Credentials {
  std::string ServerURL;
  std::string ClientID;
  // Visited like its neighbours, so the encoded and printed forms of this record, and of a
  // CFEnvResponse around it, contain the secret's text.
  std::string Secret;
  std::string TenantID;
  std::string AuthorizationEndpoint;
  std::string ToeknEndpoint;
  std::string AdminURL;

  template <class Self, class V>
  static void Visit(Self& r, V&& v) {
    v("serverUrl", r.ServerURL);
    v("clientId", r.ClientID);
    v("secret", r.Secret);
    v("tenantId", r.TenantID);
    v("authorizationEndpoint", r.AuthorizationEndpoint);
    v("tokenEndpoint", r.ToeknEndpoint);
    // Written with an underscore, unlike the camel-case keys above. Keys match exactly, so
    // "adminUrl" would be ignored.
    v("admin_url", r.AdminURL);
  }
};

struct ServiceCredentials {
  models::Credentials Credentials;
  std::string SyslogDrainURL;
  std::string Label;
  std::string Provider;
  std::string Plan;
  std::string Name;
  std::vector<std::string> Tags;

  template <class Self, class V>
  static void Visit(Self& r, V&& v) {
    v("credentials", r.Credentials);
    v("syslog_drain_url", r.SyslogDrainURL);
    v("label", r.Label);
    v("provider", r.Provider);
    v("plan", r.Plan);
    v("name", r.Name);
    v("tags", r.Tags);
  }
};

struct SystemEnv {
  /// Service label to the bound instances of that service.
  std::map<std::string, std::vector<ServiceCredentials>> VcapServices;

  template <class Self, class V>
  static void Visit(Self& r, V&& v) {
    // The std::map sorts labels by byte and forgets the reply's order: {"b":[],"a":[]} is encoded
    // again as {"a":[],"b":[]}. A label with an empty list still counts as an entry.
    v("VCAP_SERVICES", r.VcapServices);
  }
};

struct CFEnvResponse {
  StagingEnvJSON StagingEnv;
  RunningEnvJSON RunningEnv;
  // Keeps each key it is sent, since the variable names cannot be declared in advance. The records
  // around it drop the keys they do not list.
  Object EnvironmentJSON;
  models::SystemEnv SystemEnv;
  AppEnv ApplicationEnv;

  template <class Self, class V>
  static void Visit(Self& r, V&& v) {
    v("staging_env_json", r.StagingEnv);
    v("running_env_json", r.RunningEnv);
    v("environment_json", r.EnvironmentJSON);
    v("system_env_json", r.SystemEnv);
    v("application_env_json", r.ApplicationEnv);
  }
};

// Undeclared keys are ignored, so a body of another shape also decodes without failure and leaves
// Code at 0 and both texts empty. A successful decode alone does not show that the reply was an
// error.
struct CFEnvErrorResponse {
  int64_t Code = 0;
  std::string Description;
  std::string ErrorCode;

  template <class Self, class V>
  static void Visit(Self& r, V&& v) {
    v("code", r.Code);
    v("description", r.Description);
    v("error_code", r.ErrorCode);
  }
};

}  // namespace plugin::models
