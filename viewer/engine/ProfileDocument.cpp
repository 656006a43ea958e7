#include "ProfileDocument.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/schema.h>
#include <rapidjson/stringbuffer.h>

#include <QJsonDocument>
#include <QJsonParseError>

#include <set>
#include <string>
#include <vector>

namespace profile_document {

namespace {

// What an imported profile must hold. Members not named are allowed
// anywhere. The ISP constraints sit under "files", a member profiles do not
// carry, so an imported profile's ISP values are not checked: "ISPProfiles"
// only has to be present. Every document the viewer saves conforms.
#ifdef OPTAVO_DEMO_BUILD
// The demo build saves the exposure mode as on or off.
#define OPTAVO_AE_EXP_MODE_TYPE "boolean"
#else
#define OPTAVO_AE_EXP_MODE_TYPE "integer"
#endif
const char kSchema[] = R"({
  "$schema": "http://json-schema.org/draft-04/schema#",
  "type": "object",
  "required": ["CameraProfile", "ControlMode", "GenerateDate", "ISPProfiles",
               "ProductName", "ProfileName", "UVCProfiles"],
  "properties": {
    "CameraProfile": {
      "type": "object",
      "required": ["Framerate", "Height", "PixelFormat", "Width"],
      "properties": {
        "Framerate": {"type": "integer"},
        "Height": {"type": "integer"},
        "PixelFormat": {"type": "string"},
        "Width": {"type": "integer"}
      }
    },
    "ControlMode": {"type": "string"},
    "GenerateDate": {"type": "string"},
    "ISPProfiles": {},
    "ProductName": {"type": "string"},
    "ProfileName": {"type": "string"},
    "SerialNumber": {"type": "string"},
    "UID": {"type": "string"},
    "UVCProfiles": {
      "type": "object",
      "required": ["Brightness", "Contrast", "Exp_Auto", "Exposure", "Gain", "Gamma", "Pan",
                   "Saturation", "Sharpness", "Temperature", "Tilt", "WB_Auto", "Zoom"],
      "properties": {
        "Backlight_Compensation": {"type": "integer"},
        "Brightness": {"type": "integer"},
        "Contrast": {"type": "integer"},
        "Exp_Auto": {"type": "boolean"},
        "Exposure": {"type": "integer"},
        "Gain": {"type": "integer"},
        "Gamma": {"type": "integer"},
        "Pan": {"type": "integer"},
        "Saturation": {"type": "integer"},
        "Sharpness": {"type": "integer"},
        "Temperature": {"type": "integer"},
        "Tilt": {"type": "integer"},
        "WB_Auto": {"type": "boolean"},
        "Zoom": {"type": "integer"}
      }
    },
    "files": {
      "type": "object",
      "required": ["AE_EXP_GAIN", "AE_EXP_MODE", "AE_EXP_TIME", "AWB_MODE", "AWB_TEMP", "Brightness",
                   "Contrast", "Denoise", "Effect_Mode", "Flip_Mode", "Gamma", "Saturation",
                   "Sharpness", "ZoomTarget", "Zoom_CTX", "Zoom_CTY"],
      "properties": {
        "AE_EXP_GAIN": {"type": "integer"},
        "AE_EXP_MODE": {"type": ")" OPTAVO_AE_EXP_MODE_TYPE R"("},
        "AE_EXP_TIME": {"type": "integer"},
        "AWB_MODE": {"type": "boolean"},
        "AWB_TEMP": {"type": "integer"},
        "Backlight_Compensation": {"type": "number"},
        "Brightness": {"type": "number"},
        "Contrast": {"type": "number"},
        "Denoise": {"type": "number"},
        "Effect_Mode": {"type": "integer"},
        "Flick_Mode": {"type": "integer"},
        "Flip_Mode": {"type": "integer"},
        "Gamma": {"type": "number"},
        "Jpeg_Qual": {"type": "number"},
        "Saturation": {"type": "number"},
        "Sharpness": {"type": "number"},
        "ZoomTarget": {"type": "number"},
        "Zoom_CTX": {"type": "number"},
        "Zoom_CTY": {"type": "number"}
      }
    }
  }
})";

QString uriFragment(const rapidjson::Pointer& pointer) {
  rapidjson::StringBuffer buffer;
  pointer.StringifyUriFragment(buffer);
  return QString::fromUtf8(buffer.GetString(), static_cast<qsizetype>(buffer.GetSize())).trimmed();
}

void fail(SchemaFailure* failure, const QString& schemaPointer, const QString& keyword,
          const QString& documentPointer) {
  if (failure) *failure = {schemaPointer, keyword, documentPointer};
}

// Reads JSON text event by event and stops at the first key an object
// repeats. Iterative parsing: the depth of the text costs no stack.
class DuplicateKeyFinder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, DuplicateKeyFinder> {
 public:
  bool Default() {
    nextValue();
    return true;
  }
  bool StartObject() { return enter(true); }
  bool StartArray() { return enter(false); }
  bool EndObject(rapidjson::SizeType) { return leave(); }
  bool EndArray(rapidjson::SizeType) { return leave(); }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    Level& level = levels_.back();
    level.key.assign(text, length);
    if (level.keys.insert(level.key).second) return true;
    found_ = true;
    return false;  // stops the parse here
  }

  bool found() const { return found_; }
  QString key() const { return QString::fromStdString(levels_.back().key); }
  // The pointer of the innermost open object.
  QString objectPointer() const {
    rapidjson::Pointer pointer;
    for (size_t i = 1; i < levels_.size(); ++i) {
      const Level& parent = levels_[i - 1];
      pointer = parent.isObject
                    ? pointer.Append(parent.key.data(), static_cast<rapidjson::SizeType>(parent.key.size()))
                    : pointer.Append(static_cast<rapidjson::SizeType>(parent.index - 1));
    }
    return uriFragment(pointer);
  }

 private:
  struct Level {
    bool isObject = false;
    std::set<std::string> keys;
    std::string key;   // the member being read
    size_t index = 0;  // elements of an array begun so far
  };

  // An array counts its elements as they begin.
  void nextValue() {
    if (!levels_.empty() && !levels_.back().isObject) ++levels_.back().index;
  }
  bool enter(bool isObject) {
    nextValue();
    levels_.push_back(Level{isObject, {}, {}, 0});
    return true;
  }
  bool leave() {
    levels_.pop_back();
    return true;
  }

  std::vector<Level> levels_;
  bool found_ = false;
};

}  // namespace

bool findDuplicateKey(const QByteArray& text, QString& key, QString& objectPointer) {
  DuplicateKeyFinder finder;
  rapidjson::Reader reader;
  rapidjson::MemoryStream bytes(text.constData(), static_cast<size_t>(text.size()));
  // Keys are checked as UTF-8 while read: the pointer of an object is
  // written with its keys percent-encoded, which reads a key's multi-byte
  // sequences whole and would read past the end of one cut short.
  reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag |
               rapidjson::kParseValidateEncodingFlag>(bytes, finder);
  if (!finder.found()) return false;
  key = finder.key();
  objectPointer = finder.objectPointer();
  return true;
}

const char* schemaText() { return kSchema; }

ReadResult read(const QByteArray& text, QJsonObject& object, QString& parseError) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(text, &error);
  if (error.error != QJsonParseError::NoError) {
    parseError = error.errorString();
    return ReadResult::ParseError;
  }
  if (!document.isObject()) return ReadResult::NotObject;
  object = document.object();
  return ReadResult::Object;
}

bool checkSchema(const QJsonObject& profile, SchemaFailure* failure) {
  // Strict parse: the default flags allow no comments and no trailing commas.
  rapidjson::Document schemaJson;
  schemaJson.Parse<rapidjson::kParseDefaultFlags>(kSchema);
  if (schemaJson.HasParseError()) {
    fail(failure, QStringLiteral("#"),
         QString::fromUtf8(rapidjson::GetParseError_En(schemaJson.GetParseError())), QStringLiteral("#"));
    return false;
  }
  const rapidjson::SchemaDocument schema(schemaJson);

  // The profile goes through its own compact text, as a file would carry it.
  const QByteArray text = QJsonDocument(profile).toJson(QJsonDocument::Compact);
  rapidjson::Document document;
  document.Parse<rapidjson::kParseDefaultFlags>(text.constData(), static_cast<size_t>(text.size()));
  if (document.HasParseError()) {
    fail(failure, QStringLiteral("#"),
         QString::fromUtf8(rapidjson::GetParseError_En(document.GetParseError())), QStringLiteral("#"));
    return false;
  }

  rapidjson::SchemaValidator validator(schema);
  if (document.Accept(validator)) return true;
  const char* keyword = validator.GetInvalidSchemaKeyword();
  fail(failure, uriFragment(validator.GetInvalidSchemaPointer()),
       QString::fromUtf8(keyword ? keyword : "").trimmed(),
       uriFragment(validator.GetInvalidDocumentPointer()));
  return false;
}

}  // namespace profile_document
