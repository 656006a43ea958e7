// Fuzz target: a profile file as the profile store's import reads and checks
// it: parsed as JSON, and an object checked against the profile schema; and
// the profile store's search for keys given twice in one object.
// Whatever the file holds, the check must end with an answer, and a failure
// must say where it failed.
#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstddef>
#include <cstdint>

#include "ProfileDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  // The store's check for keys given twice reads the same text.
  QString key;
  QString objectPointer;
  if (profile_document::findDuplicateKey(text, key, objectPointer) &&
      !objectPointer.startsWith(QLatin1Char('#')))
    __builtin_trap();
  QJsonObject profile;
  QString parseError;
  switch (profile_document::read(text, profile, parseError)) {
    case profile_document::ReadResult::ParseError:
      if (parseError.isEmpty()) __builtin_trap();
      return 0;
    case profile_document::ReadResult::NotObject:
      return 0;
    case profile_document::ReadResult::Object:
      break;
  }
  profile_document::SchemaFailure failure;
  if (profile_document::checkSchema(profile, &failure)) {
    // A profile that passes has what activating it reads.
    if (!profile.value(QStringLiteral("CameraProfile")).isObject() ||
        !profile.value(QStringLiteral("UVCProfiles")).isObject())
      __builtin_trap();
    return 0;
  }
  if (!failure.schemaPointer.startsWith(QLatin1Char('#')) ||
      !failure.documentPointer.startsWith(QLatin1Char('#')) || failure.keyword.isEmpty())
    __builtin_trap();
  return 0;
}
