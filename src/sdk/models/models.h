#pragma once
// Configuration records handed out by the Cloud Foundry half of the core
// configuration, and the host configuration's own records.

#include <cstdint>
#include <string>

namespace sdk::models {

struct QuotaFields {
  std::string GUID;
  std::string Name;
  int64_t MemoryLimitInMB = 0;
  int64_t InstanceMemoryLimitInMB = 0;
  int RoutesLimit = 0;
  int ServicesLimit = 0;
  bool NonBasicServicesAllowed = false;
  int AppInstanceLimit = 0;
};

struct OrganizationFields {
  std::string GUID;
  std::string Name;
  QuotaFields QuotaDefinition;
};

struct SpaceFields {
  std::string GUID;
  std::string Name;
  bool AllowSSH = false;
};

struct Account {
  std::string GUID;
  std::string Name;
  std::string Owner;
};

struct PluginRepo {
  std::string Name;
  std::string URL;
};

}  // namespace sdk::models
