// Binding of a hardware video-encoder wrapper library. Nothing loads it yet:
// LoadWrapFunc binds no function and answers 0; recordings use FFmpeg.
#pragma once

#include <QObject>

class VpuwrapAdapter : public QObject {
  Q_OBJECT

 public:
  explicit VpuwrapAdapter(QObject* parent = nullptr);
  ~VpuwrapAdapter() override;

  Q_INVOKABLE int LoadWrapFunc();

 private:
  void* library_ = nullptr;
};
