// The painted video item, offscreen with Qt Quick's software scene graph:
// what it paints, which frames it takes and what photos get from it.
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <cstring>
#include <memory>
#include <thread>

#include "ImagePaintItem.h"
#include "QtTestMain.h"

namespace {

// A width x height RGB 5-6-5 frame of one colour, with Qt's default line
// length (rows padded to 32 bits).
std::shared_ptr<uint8_t[]> rgb565Frame(int width, int height, QColor colour) {
  const int line = ((width * 16 + 31) / 32) * 4;
  std::shared_ptr<uint8_t[]> buffer(new uint8_t[static_cast<size_t>(line) * height]);
  const auto pixel = static_cast<uint16_t>(((colour.red() >> 3) << 11) | ((colour.green() >> 2) << 5) |
                                           (colour.blue() >> 3));
  for (int row = 0; row < height; ++row) {
    auto* out = reinterpret_cast<uint16_t*>(buffer.get() + static_cast<size_t>(row) * line);
    for (int x = 0; x < width; ++x) out[x] = pixel;
  }
  return buffer;
}

// True when every pixel of the window's grab is `colour`.
bool uniform(const QImage& grab, QColor colour) {
  if (grab.isNull()) return false;
  for (int y = 0; y < grab.height(); ++y)
    for (int x = 0; x < grab.width(); ++x)
      if (grab.pixelColor(x, y).rgb() != colour.rgb()) return false;
  return true;
}

}  // namespace

class ImagePaintItemTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

  void init() {
    window_ = std::make_unique<QQuickWindow>();
    window_->resize(320, 240);
    item_ = new ImagePaintItem(window_->contentItem());
    item_->setSize(QSizeF(320, 240));
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }

  void cleanup() { window_.reset(); }

  void backgroundIsUniformDarkBlue() {
    item_->updateBackground();
    QTRY_VERIFY(uniform(window_->grabWindow(), QColor(0, 58, 102)));
  }

  void frameFromAnotherThreadIsPaintedInItsColour() {
    const QColor colour(255, 0, 0);
    std::thread capture([&] { item_->updateImage(rgb565Frame(64, 48, colour), 64, 48); });
    capture.join();
    QVERIFY(!item_->isRendererFinished());
    QTRY_VERIFY(item_->isRendererFinished());
    QVERIFY(uniform(window_->grabWindow(), colour));
  }

  // A hidden item is not painted; the frame it took shows, and the next one
  // is taken, once it is visible again (a tile behind its pop-out).
  void frameTakenWhileHiddenIsPaintedWhenShown() {
    QSignalSpy swapped(window_.get(), &QQuickWindow::frameSwapped);
    item_->setVisible(false);
    QVERIFY(item_->updateImage(rgb565Frame(64, 48, QColor(255, 255, 0)), 64, 48));
    // A frame of the window drawn while the item is hidden with the frame.
    window_->update();
    QTRY_VERIFY(!swapped.isEmpty());
    item_->setVisible(true);
    QTRY_VERIFY(item_->isRendererFinished());
    QTRY_VERIFY(uniform(window_->grabWindow(), QColor(255, 255, 0)));
  }

  void secondFrameBeforeThePaintIsIgnored() {
    const std::shared_ptr<uint8_t[]> first = rgb565Frame(64, 48, QColor(0, 255, 0));
    const std::shared_ptr<uint8_t[]> second = rgb565Frame(64, 48, QColor(0, 0, 255));
    item_->updateImage(first, 64, 48);
    item_->updateImage(second, 64, 48);
    // The item holds the first buffer only.
    QCOMPARE(first.use_count(), 3L);  // here, the item, and the picture's own reference
    QCOMPARE(second.use_count(), 1L);
    QTRY_VERIFY(item_->isRendererFinished());
    QVERIFY(uniform(window_->grabWindow(), QColor(0, 255, 0)));
  }

  void frameImageHasQtLineLength() {
    item_->updateImage(rgb565Frame(640, 480, Qt::white), 640, 480);
    const QImage image = item_->getImage();
    QCOMPARE(image.size(), QSize(640, 480));
    QCOMPARE(image.bytesPerLine(), 1280);
    QCOMPARE(image.format(), QImage::Format_RGB16);
  }

  void getImageIsNullBeforeTheFirstFrame() {
    QVERIFY(item_->getImage().isNull());
    item_->updateBackground();
    QVERIFY(item_->getImage().isNull());
  }

  void getImageCopiesTheBackgroundWhileAFrameIsHeld() {
    std::shared_ptr<uint8_t[]> frame = rgb565Frame(64, 48, QColor(255, 255, 0));
    item_->updateImage(frame, 64, 48);
    QTRY_VERIFY(item_->isRendererFinished());
    item_->updateBackground();
    const QImage copy = item_->getImage();
    QCOMPARE(copy.size(), QSize(200, 200));
    QCOMPARE(copy.pixelColor(100, 100), QColor(QStringLiteral("#003A66")));
    // A deep copy: it outlives the item and the held frame.
    window_.reset();
    frame.reset();
    QCOMPARE(copy.pixelColor(0, 0), QColor(QStringLiteral("#003A66")));
  }

 private:
  std::unique_ptr<QQuickWindow> window_;
  ImagePaintItem* item_ = nullptr;
};

OPTAVO_QT_TEST_MAIN(ImagePaintItemTest)
#include "image_paint_item_test.moc"
