// The ground of the pixel tests: a program added with XVFB gets an X server
// of its own with working OpenGL (Mesa), and a window shows what it is given.
#include <QGuiApplication>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QTest>

#include "QtTestMain.h"

namespace {
class SolidWindow : public QRasterWindow {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(QRect(QPoint(), size()), QColor(0, 58, 102));
  }
};
}  // namespace

class DisplayTest : public QObject {
  Q_OBJECT

 private slots:
  void ownServerWithOpenGL() {
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(qEnvironmentVariable("DISPLAY").startsWith(QLatin1Char(':')));

    QOpenGLContext context;
    QVERIFY(context.create());
    QOffscreenSurface surface;
    surface.create();
    QVERIFY(context.makeCurrent(&surface));
    const auto* renderer = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    QVERIFY(renderer && *renderer);
    qInfo("OpenGL renderer: %s", renderer);
    context.doneCurrent();
  }

  void windowShowsItsPixels() {
    SolidWindow window;
    window.resize(64, 48);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, optavo_test::waitMs(20000)));
    QImage grab;
    QTRY_VERIFY((grab = window.screen()->grabWindow(window.winId()).toImage(),
                 grab.pixelColor(32, 24) == QColor(0, 58, 102)));
  }
};

OPTAVO_QT_TEST_MAIN(DisplayTest)
#include "display_test.moc"
