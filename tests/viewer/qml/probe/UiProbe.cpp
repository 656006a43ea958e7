// A Qt generic plugin that the program tests load into the unchanged viewer
// program (QT_PLUGIN_PATH and QT_QPA_GENERIC_PLUGINS=optavouiprobe) so that
// a shell script can see its user interface: every 100 ms it writes the file
// named by OPTAVO_UI_PROBE_FILE (replaced whole, never half written) with a
// first line that counts the writes, and one line per window and per named
// item:
//   written <count>
//   window <window> <title> | <x> <y> <width> <height> <visible> <X id>
//   item <window> <name> | <x> <y> <width> <height> <visible> <enabled> | <text>
//   state <name> | <value>
// A window is named by its objectName, else "main" for the main window and
// its QML type for the others ("Alert"). Positions are on the screen, where
// the program places its window (its last request, or the X server's last
// report); the X id (0 while the window has none) lets a script ask the
// X server where the window is. Items are those with an objectName,
// those without one that show a text (named "-"), and the items the main
// window names by its own properties (its aliases, such as devicesDropdown);
// "state" lines are the main window's plain properties.
// Line breaks inside texts are written as "\n". The probe only reads: the
// script acts through the X server as a user does.
#include <QGenericPlugin>
#include <QGuiApplication>
#include <QMetaProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSaveFile>
#include <QTextStream>
#include <QTimer>

namespace {

QString oneLine(QString text) {
  return text.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
      .replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

bool isMain(const QWindow* window) {
  return !window->transientParent() && window->title() == QLatin1String("OptavoViewer");
}

QString windowName(const QWindow* window) {
  if (!window->objectName().isEmpty()) return window->objectName();
  if (isMain(window)) return QStringLiteral("main");
  const QString type = QString::fromLatin1(window->metaObject()->className());
  return type.left(type.indexOf(QLatin1String("_QML")));
}

class UiProbe : public QObject {
 public:
  explicit UiProbe(const QString& file) : path(file) {
    connect(&timer, &QTimer::timeout, this, &UiProbe::write);
    timer.start(100);
  }

 private:
  void item(QTextStream& out, const QString& window, const QString& name, QQuickItem* item) {
    const QPointF at = item->mapToGlobal(QPointF(0, 0));
    const QVariant text = item->property("text");
    out << "item " << window << ' ' << name << " | " << qRound(at.x()) << ' ' << qRound(at.y()) << ' '
        << qRound(item->width()) << ' ' << qRound(item->height()) << ' ' << int(item->isVisible()) << ' '
        << int(item->isEnabled()) << " | " << (text.isValid() ? oneLine(text.toString()) : QString()) << '\n';
  }

  void walk(QTextStream& out, const QString& window, QQuickItem* parent) {
    for (QQuickItem* child : parent->childItems()) {
      if (!child->objectName().isEmpty())
        item(out, window, child->objectName(), child);
      else if (!child->property("text").toString().isEmpty())
        item(out, window, QStringLiteral("-"), child);
      walk(out, window, child);
    }
  }

  // The main window's own properties: the items it names and its state.
  void rootProperties(QTextStream& out, QQuickWindow* window) {
    const QMetaObject* meta = window->metaObject();
    for (int i = QQuickWindow::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
      const QMetaProperty property = meta->property(i);
      const QVariant value = property.read(window);
      if (auto* named = qvariant_cast<QQuickItem*>(value)) {
        item(out, windowName(window), QString::fromLatin1(property.name()), named);
      } else if (value.canConvert<QString>() && value.metaType().id() != QMetaType::QObjectStar) {
        out << "state " << property.name() << " | " << oneLine(value.toString()) << '\n';
      }
    }
  }

  void write() {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    QTextStream out(&file);
    out << "written " << ++writes << '\n';
    for (QWindow* window : QGuiApplication::allWindows()) {
      auto* quick = qobject_cast<QQuickWindow*>(window);
      if (!quick) continue;
      const QRect frame = window->geometry();
      out << "window " << windowName(window) << ' ' << oneLine(window->title()) << " | " << frame.x() << ' '
          << frame.y() << ' ' << frame.width() << ' ' << frame.height() << ' ' << int(window->isVisible()) << ' '
          << (window->handle() ? window->winId() : WId(0)) << '\n';
      if (isMain(window)) rootProperties(out, quick);
      walk(out, windowName(window), quick->contentItem());
    }
    out.flush();
    file.commit();
  }

  QString path;
  QTimer timer;
  quint64 writes = 0;
};

}  // namespace

class UiProbePlugin : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "uiprobe.json")

 public:
  QObject* create(const QString& key, const QString&) override {
    const QString path = qEnvironmentVariable("OPTAVO_UI_PROBE_FILE");
    if (key.compare(QLatin1String("optavouiprobe"), Qt::CaseInsensitive) != 0 || path.isEmpty())
      return nullptr;
    return new UiProbe(path);
  }
};

#include "UiProbe.moc"
