/*
 * Wraps the configuration layer's organisation and space fields in records with read accessors.
 */
#pragma once
// The organisation and space records that the plug-in context returns.

#include <string>

#include "sdk/configuration/models.h"

namespace sdk::plugin::models {

struct Organization {
  sdk::models::OrganizationFields fields;

  // The accessors that return references point into this record, so keep it alive while using
  // them.
  const std::string& GUID() const { return fields.GUID; }
  const std::string& Name() const { return fields.Name; }
  const sdk::models::QuotaFields& QuotaDefinition() const { return fields.QuotaDefinition; }
};

struct Space {
  sdk::models::SpaceFields fields;

  const std::string& GUID() const { return fields.GUID; }
  const std::string& Name() const { return fields.Name; }
  bool AllowSSH() const { return fields.AllowSSH; }
};

}  // namespace sdk::plugin::models
