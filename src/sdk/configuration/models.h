#pragma once
// Configuration records handed out by the Cloud Foundry half of the core
// configuration, and the host configuration's own records. Those the files
// hold list their members with the files' keys in Visit (sdk/codec).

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

  template <class Self, class V>
  static void Visit(Self& r, V&& v) {
    v("GUID", r.GUID);
    v("Name", r.Name);
    v("AllowSSH", r.AllowSSH);
  }
};

struct Account {
  std::string GUID;
  std::string Name;
  std::string Owner;

  template <class Self, class V>
  static void Visit(Self& r, V&& v) {
    v("GUID", r.GUID);
    v("Name", r.Name);
    v("Owner", r.Owner);
  }
};

struct PluginRepo {
  std::string Name;
  std::string URL;

  template <class Self, class V>
  static void Visit(Self& r, V&& v) {
    v("Name", r.Name);
    v("URL", r.URL);
  }
};

}  // namespace sdk::models
