/*
 * Stands in for the viewer's controller in QML tests, recording what the QML calls and replaying
 * signals to it. A call on the fake runs through log(), which appends an entry to the call list
 * and looks up the scripted result under the same method name. The probe works directly on that
 * list and result map, and sends signals the other way by looking them up in the fake's
 * meta-object. installFakeController() ties these objects to one engine, while the module
 * registration and the URL handlers apply to the whole process.
 */
#include "FakeOptavoViewer.h"

#include <QDesktopServices>
#include <QDir>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QQmlContext>
#include <QQmlEngine>

#include <array>
#include <cstring>

// Starting at the offsets leaves out what QObject itself declares, so two classes can be compared
// by their own members alone.
QStringList interfaceOf(const QMetaObject& meta) {
  QStringList lines;
  for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
    const QMetaProperty property = meta.property(i);
    lines << QStringLiteral("property %1 %2")
                 .arg(QString::fromLatin1(property.typeName()), QString::fromLatin1(property.name()));
  }
  for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
    const QMetaMethod method = meta.method(i);
    const QString signature = QString::fromLatin1(method.methodSignature());
    switch (method.methodType()) {
      case QMetaMethod::Signal:
        lines << QStringLiteral("signal ") + signature;
        break;
      case QMetaMethod::Slot: {
        // Indexed by QMetaMethod::Access, where Private is 0, Protected 1 and Public 2:
        // onCameraStatusChanged is listed as "protected slot
        // onCameraStatusChanged(int,utils::OP_CAM_STATUS)".
        static const char* const access[] = {"private", "protected", "public"};
        lines << QStringLiteral("%1 slot %2").arg(QLatin1String(access[method.access()]), signature);
        break;
      }
      case QMetaMethod::Method:
        lines << QStringLiteral("invokable %1 %2").arg(QString::fromLatin1(method.typeName()), signature);
        break;
      case QMetaMethod::Constructor:
        break;
    }
  }
  return lines;
}

FakeOptavoViewer::FakeOptavoViewer(QObject* parent) : QObject(parent) {
  // What a viewer with the library loaded and fresh settings answers.
  results = {
      {QStringLiteral("getSDKVersion"), QStringLiteral("24.11.1")},
      {QStringLiteral("checkSDK"), 0},
      {QStringLiteral("getSysName"), QStringLiteral("Debian GNU/Linux 12 (bookworm)")},
      {QStringLiteral("getEnableViewer"), 1},
      {QStringLiteral("getIsSupportEncode"), true},
      {QStringLiteral("getDownloadPath"), QStringLiteral("/root/Downloads")},
      {QStringLiteral("getCurrentDateTime"), QStringLiteral("20241101_12_00_00_000")},
  };
}

void FakeOptavoViewer::onCameraStatusChanged(int cameraIdx, utils::OP_CAM_STATUS status) {
  // Logged before the signal goes out, so a directly connected handler already finds this call in
  // the log.
  log(__func__, {cameraIdx, static_cast<int>(status)});
  emit cameraStatusChanged(cameraIdx, status);
}

// The callers pass __func__, the bare method name, so keys in `results` must match it exactly. A
// name without a result yields an invalid QVariant, which answer<T>() turns into 0, false or an
// empty string or list.
QVariant FakeOptavoViewer::log(const char* name, const QVariantList& args) {
  const QString method = QString::fromLatin1(name);
  calls.append(QVariantMap{{QStringLiteral("name"), method}, {QStringLiteral("args"), args}});
  return results.value(method);
}

FakeControllerProbe::FakeControllerProbe(FakeOptavoViewer* fakeController, QObject* parent)
    : QObject(parent), fake(fakeController) {}

QVariantList FakeControllerProbe::calls() const { return fake->calls; }

QVariantList FakeControllerProbe::callsOf(const QString& name) const {
  QVariantList lists;
  for (const QVariant& call : fake->calls) {
    const QVariantMap entry = call.toMap();
    // The argument list is appended as one nested element: setGridTool(2) then setGridTool(3)
    // gives [[2], [3]]. A call without arguments adds an empty list, so count() still counts it.
    if (entry.value(QStringLiteral("name")).toString() == name)
      lists.append(entry.value(QStringLiteral("args")));
  }
  return lists;
}

int FakeControllerProbe::count(const QString& name) const { return int(callsOf(name).size()); }

void FakeControllerProbe::clearCalls() { fake->calls.clear(); }

void FakeControllerProbe::setResult(const QString& name, const QVariant& value) {
  // Changes the answer only; a QML binding on a property such as gridTool reads it again once its
  // change signal is emitted.
  fake->results[name] = value;
}

namespace {

// `value` as an argument of type `type`: enums take their integer, the rest
// goes through Qt's conversions (JavaScript arrays to string lists, objects
// to JSON objects, text to bytes).
bool toArgument(QVariant& value, QMetaType type) {
  if (type.flags() & QMetaType::IsEnumeration) {
    bool ok = false;
    const int number = value.toInt(&ok);
    // The QVariant built below copies the enum's size in bytes from `number`, so only enums as
    // large as an int may pass.
    if (!ok || type.sizeOf() != sizeof(int)) return false;
    value = QVariant(type, &number);
    return true;
  }
  if (type == QMetaType::fromType<QJsonObject>()) {
    value = QJsonObject::fromVariantMap(value.toMap());
    return true;
  }
  return value.convert(type);
}

}  // namespace

bool FakeControllerProbe::emitSignal(const QString& name, const QVariantList& args) {
  const QMetaObject* meta = fake->metaObject();
  for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
    const QMetaMethod method = meta->method(i);
    if (method.methodType() != QMetaMethod::Signal || QString::fromLatin1(method.name()) != name) continue;
    if (method.parameterCount() != args.size()) return false;
    // The arguments point into these until the call returns.
    QVariantList values = args;
    std::array<QByteArray, 10> typeNames;
    // QMetaMethod::invoke takes at most ten arguments; the entries left default-constructed mark
    // the end of the list.
    std::array<QGenericArgument, 10> arguments{};
    for (int p = 0; p < method.parameterCount(); ++p) {
      // Conversion may replace the value's storage, so the pointer to its data is taken only
      // afterwards.
      if (!toArgument(values[p], method.parameterMetaType(p))) return false;
      typeNames[p] = method.parameterTypeName(p);
      arguments[p] = QGenericArgument(typeNames[p].constData(), values[p].constData());
    }
    // The direct connection emits within this call, while the names and values pointed to are
    // still alive.
    return method.invoke(fake, Qt::DirectConnection, arguments[0], arguments[1], arguments[2], arguments[3],
                         arguments[4], arguments[5], arguments[6], arguments[7], arguments[8], arguments[9]);
  }
  return false;
}

void registerViewerModule() {
  qmlRegisterUncreatableMetaObject(utils::staticMetaObject, "com.korvalin.util", 1, 0, "Utils",
                                   QStringLiteral("Utils holds enums only"));
  qmlRegisterType<ImagePaintItem>("com.korvalin.util", 1, 0, "ImagePaintItem");
}

FakeOptavoViewer* installFakeController(QQmlEngine* engine) {
  auto* fake = new FakeOptavoViewer(engine);
  QQmlContext* context = engine->rootContext();
  context->setContextProperty(QStringLiteral("optavoViewer"), fake);
  // The engine deletes its children in the order they were added, the fake before its probe, so
  // the probe's destructor must not use `fake`.
  context->setContextProperty(QStringLiteral("fakeController"), new FakeControllerProbe(fake, engine));
  context->setContextProperty(QStringLiteral("logger"), new FakeLogger(engine));
  context->setContextProperty(QStringLiteral("assetNames"),
                              QDir(QStringLiteral(":/assets")).entryList(QDir::Files, QDir::Name));
  return fake;
}

void FakeControllerProbe::catchUrls(const QStringList& schemes) {
  for (const QString& scheme : schemes) {
    // Qt calls the handler by its name, so openUrl must stay a slot or invokable taking a QUrl.
    QDesktopServices::setUrlHandler(scheme, this, "openUrl");
    caughtSchemes.append(scheme);
  }
}

FakeControllerProbe::~FakeControllerProbe() {
  // Handlers are removed by scheme, whichever object set them, so two live probes should not catch
  // the same scheme.
  for (const QString& scheme : caughtSchemes) QDesktopServices::unsetUrlHandler(scheme);
}
