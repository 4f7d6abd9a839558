// Kept apart from the rest of the package: it is the one piece that needs the
// host configuration store.

#include "plugin/i18n/detector.h"
#include "plugin/i18n/i18n.h"
#include "plugin/i18n/locale.h"
#include "sdk/configuration/core_config.h"

namespace plugin::i18n {

void InitT() {
  // Read failures only mean that no locale is configured; detection decides.
  auto config = sdk::configuration::NewCoreConfig([](const sdk::Error&) {});
  detection::OsLocaleDetector detector;
  SetT(Init(*config, detector));
}

}  // namespace plugin::i18n
