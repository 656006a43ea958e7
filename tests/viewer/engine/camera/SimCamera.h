// The first camera of the simulated board, opened through the test build of
// the library (loaded by name) for a tile camera, as the start-up would have
// opened it.
#pragma once

#include <QString>

#include <memory>
#include <vector>

#include "Camera.h"
#include "CameraTestAccess.h"
#include "LogCapture.h"
#include "OptavosdkAdapter.h"
#include "ProfileController.h"

// The board's first camera, opened through the library, with the model facts
// the start-up would have set from its name.
struct SimCamera {
  SimCamera() {
    if (adapter.LoadOptavoFunc() != 0) return;
    camera = std::make_unique<Camera>(0, &adapter, &profiles);
    utils::OptavoCam* handle = CameraTestAccess::handle(*camera);
    std::vector<DeviceListData> devices;
    if (adapter.fpOcGetVideoDeviceListWithLocation(handle, devices) < 0 || devices.empty()) return;
    const int opened = adapter.fpOcOpen(handle, 0);
    if (opened < 0) return;
    char name[256] = {};
    if (adapter.fpOcGetOptavoCamDeviceName(handle, name) < 0) return;
    utils::CameraInfo& info = CameraTestAccess::info(*camera);
    info.name = QString::fromUtf8(name, qstrnlen(name, sizeof(name)));
    info.isMipi = opened == 1;
    info.uvcMode = !info.isMipi;
    for (const char* series : {"Optavo", "JMR", "JMS", "JLK", "JLI", "QAMI", "QAMS"})
      info.isOptavoCam = info.isOptavoCam || info.name.contains(QLatin1String(series));
    for (const char* series : {"QAMS", "JLK", "JMS"})
      info.isQAMS = info.isQAMS || info.name.contains(QLatin1String(series));
    ready = true;
  }
  ~SimCamera() {
    if (camera) adapter.fpOcClose(CameraTestAccess::handle(*camera));
  }
  utils::CameraInfo& info() { return CameraTestAccess::info(*camera); }

  doubles::LogCapture log;
  OptavosdkAdapter adapter;
  ProfileController profiles;
  std::unique_ptr<Camera> camera;
  bool ready = false;
};
