// The viewer's settings store: the keys that main fills in at every start,
// and the web and mail addresses of the maker, which are settings too.
#pragma once

#include <QString>

namespace settings {

// Writes the default of every start-up key that is missing or empty, in the
// store's key order, and rewrites "betaUpdate" from the application version
// ("beta" in it means true). "skipVersion" is never written here.
void writeDefaults();

// The maker's addresses. Each is read from the store under its key and
// falls back to a placeholder under a reserved domain that never resolves,
// until a real one is configured. None is written by writeDefaults().
struct Address {
  const char* key;
  const char* placeholder;
};
inline constexpr Address kOrganizationDomain{"organizationDomain", "korvalin.invalid"};
inline constexpr Address kAddresses[] = {
    kOrganizationDomain,
    {"supportEmail", "support@korvalin.invalid"},
    {"makerWebAddress", "https://www.korvalin.invalid/"},
    {"documentationAddress", "https://docs.korvalin.invalid/"},
    {"socialPageAddress", "https://social.korvalin.invalid/korvalin"},
    {"downloadsPageAddress", "https://download.korvalin.invalid/optavoviewer/"},
    {"linuxDownloadsPageAddress", "https://download.korvalin.invalid/optavoviewer/linux/"},
};

// The address stored under `key`, or its placeholder when none is stored;
// an empty text when `key` is not an address key.
QString address(const QString& key);
// Whether `key` is one of the address keys above.
bool isAddressKey(const QString& key);

}  // namespace settings
