// The item that shows a tile's frames when Qt Quick runs with its software
// scene graph, where a VideoOutput paints nothing. It paints one 16-bit RGB
// (5-6-5) picture, stretched to its bounds, and takes the next frame only
// after the previous one has been painted.
#pragma once

#include <QImage>
#include <QQuickItem>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class ImagePaintItem : public QQuickItem {
  Q_OBJECT

 public:
  explicit ImagePaintItem(QQuickItem* parent = nullptr);

 signals:
  void renderImg();

 public slots:
  // Shows `buffer` as a width x height RGB 5-6-5 picture with Qt's default
  // line length for that width, without copying it; the buffer is held
  // until the next frame replaces it. Dropped while the previous frame has
  // not been painted. True when the frame was taken.
  bool updateImage(std::shared_ptr<uint8_t[]> buffer, int width, int height);
  // Shows the empty 200 x 200 background; a held frame buffer stays held.
  void updateBackground();
  // The previous picture has been painted: a new frame may be handed over.
  bool isRendererFinished() const;
  // A deep copy of the picture for photos; null before the first frame.
  QImage getImage() const;

 protected:
  QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;
  // A frame handed over while the item was hidden or outside a window is
  // painted once the item shows again (until then no further frame is
  // taken).
  void itemChange(ItemChange change, const ItemChangeData& value) override;

 private slots:
  void render();

 private:
  // The picture and the buffer it points into are replaced on the capture
  // or GUI thread while the render thread paints and a photo thread copies.
  mutable std::mutex mutex_;
  QImage image_;
  std::shared_ptr<uint8_t[]> heldBuffer_;
  std::atomic<bool> ready_{true};
};
