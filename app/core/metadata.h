// The application's identity: registered before the application object exists.
#pragma once

namespace hopvane::shell {

struct metadataRecord {
  const char* id;  // reverse-domain identifier, also the .desktop file's name
  const char* name;
  const char* version;
  int buildNumber;
  bool release;
  const char* icon;  // resource path of the icon
};

const metadataRecord& appMetadata();
void registerMetadata();

}  // namespace hopvane::shell
