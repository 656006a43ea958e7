/*
 * Hands frames to Qt Quick's render thread one at a time. updateImage wraps the buffer in image_,
 * clears ready_ and emits renderImg; the signal leads to update(), and the scene graph then calls
 * updatePaintNode, which makes a texture from image_ and sets ready_ again. Until then further
 * frames are refused. mutex_ guards image_ and heldBuffer_, while ready_ is atomic and read
 * without the lock.
 */
#include "ImagePaintItem.h"

#include <QColor>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

namespace {

// The picture keeps its own reference to the frame buffer, so a texture made
// from it (uploaded later by the render thread) never outlives the bytes.
void releaseBuffer(void* info) { delete static_cast<std::shared_ptr<uint8_t[]>*>(info); }

}  // namespace

ImagePaintItem::ImagePaintItem(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents, true);
  // An emission from another thread is queued to the item's own thread, where update() must be
  // called.
  connect(this, &ImagePaintItem::renderImg, this, &ImagePaintItem::render);
}

bool ImagePaintItem::updateImage(std::shared_ptr<uint8_t[]> buffer, int width, int height) {
  if (!ready_.load(std::memory_order_acquire)) return false;
  if (!buffer || width <= 0 || height <= 0) return false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    heldBuffer_ = std::move(buffer);
    // No line length is passed, so each line must fill whole 4-byte units: 641 pixels take 1282
    // bytes, padded to 1284.
    image_ = QImage(heldBuffer_.get(), width, height, QImage::Format_RGB16, releaseBuffer,
                    new std::shared_ptr<uint8_t[]>(heldBuffer_));
  }
  // Cleared before the signal, so the paint that the signal asks for can set it again; the other
  // order could leave it false and refuse later frames.
  ready_.store(false, std::memory_order_release);
  emit renderImg();
  return true;
}

void ImagePaintItem::updateBackground() {
  QImage background(200, 200, QImage::Format_RGB888);
  background.fill(QColor(QStringLiteral("#003A66")));
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    image_ = std::move(background);
  }
  emit renderImg();
}

bool ImagePaintItem::isRendererFinished() const { return ready_.load(std::memory_order_acquire); }

QImage ImagePaintItem::getImage() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (image_.isNull() || !heldBuffer_) return {};
  return image_.copy();
}

void ImagePaintItem::render() { update(); }

void ImagePaintItem::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickItem::itemChange(change, value);
  if ((change == ItemVisibleHasChanged && value.boolValue) || (change == ItemSceneChange && value.window))
    update();
}

QSGNode* ImagePaintItem::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*) {
  auto* node = dynamic_cast<QSGImageNode*>(oldNode);
  if (!node) {
    delete oldNode;
    node = window()->createImageNode();
  }
  QSGTexture* texture = nullptr;
  QSize imageSize;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!image_.isNull()) {
      texture = window()->createTextureFromImage(image_, QQuickWindow::TextureIsOpaque);
      imageSize = image_.size();
    }
  }
  if (!texture) {
    // Nothing to show yet: a node without a texture must not reach the
    // renderer.
    if (node->texture()) return node;
    delete node;
    return nullptr;
  }
  // The node deletes a texture it owns when the next paint replaces it.
  node->setOwnsTexture(true);
  node->setRect(boundingRect());
  node->setSourceRect(QRectF(QPointF(0, 0), imageSize));
  node->markDirty(QSGNode::DirtyForceUpdate);
  node->setTexture(texture);
  ready_.store(true, std::memory_order_release);
  return node;
}
