// The profile document as files carry it: reading a profile file or the
// store file into a JSON object, and the schema check of imported profiles.
//
// Kept free of the rest of the engine (Qt Core and RapidJSON only), so that
// the fuzz target of the import check builds from this file alone.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace profile_document {

enum class ReadResult {
  Object,     // the text is a JSON object
  NotObject,  // valid JSON, but an array or a scalar
  ParseError  // not JSON; the parser's message is given
};

// Parses text as JSON; object is set only for ReadResult::Object.
ReadResult read(const QByteArray& text, QJsonObject& object, QString& parseError);

// A key that appears twice in one object of the JSON text: the parser of
// read keeps only one of the two values. Returns false when every object's
// keys are distinct (or the text is no JSON); otherwise sets key and the JSON
// Pointer, in URI-fragment form, of the object that repeats it.
bool findDuplicateKey(const QByteArray& text, QString& key, QString& objectPointer);

// Where the schema check failed: JSON Pointers in URI-fragment form ("#" for
// the root) into the schema and into the profile, and the failing keyword.
struct SchemaFailure {
  QString schemaPointer;
  QString keyword;
  QString documentPointer;
};

// Checks profile against the draft-04 schema of profile files. Returns true
// when it conforms; otherwise fills failure (when given) and returns false.
bool checkSchema(const QJsonObject& profile, SchemaFailure* failure);

// The schema text itself, as the program holds it.
const char* schemaText();

}  // namespace profile_document
