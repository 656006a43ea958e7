/*
 * Joins a camera's extension unit to its simulated USB controller with callbacks in both
 * directions: camera commands restart the controller, and a controller that boots an application
 * after the done request brings the camera back. Board and bus must both be built first, since
 * each side is looked up here by capture node or by position.
 */
#include "sim/usb/CameraLink.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "sim/devices/UvcExtensionUnit.h"

namespace optavo::sim {

void linkUsbCameras(SimBoard& board, SimUsbBus& bus, const nlohmann::json& boardDescription) {
  if (!boardDescription.is_object() || !boardDescription.contains("usb_controller")) return;
  const auto& desc = boardDescription.at("usb_controller");
  // A single object becomes a one-element array, so i is also the controller's index on the bus.
  const nlohmann::json list = desc.is_array() ? desc : nlohmann::json::array({desc});
  for (size_t i = 0; i < list.size(); ++i) {
    if (!list[i].is_object() || !list[i].contains("camera")) continue;
    const std::string node = list[i].at("camera").get<std::string>();
    auto* unit = dynamic_cast<UvcExtensionUnit*>(board.extensionUnit(node));
    std::shared_ptr<Fx3Controller> controller = bus.controller(i);
    if (!unit || !controller)
      throw std::runtime_error("usb_controller: \"camera\" " + node +
                               " is not a USB camera with an extension unit");

    // The camera's callbacks hold the controller weakly: a bus dropped
    // before the board leaves a camera that simply stays gone.
    std::weak_ptr<Fx3Controller> weak = controller;
    UvcExtensionUnit::ControllerLink link;
    link.programMode = [weak] {
      if (auto c = weak.lock()) c->restart(Fx3Controller::Mode::BootRom);
    };
    link.reset = [weak](std::array<uint8_t, 4>& version, bool& hasVersion) {
      auto c = weak.lock();
      // The flash is checked before the restart, so a refused reset leaves the controller's mode
      // untouched.
      if (!c || c->flashBootMode(&version, &hasVersion) != Fx3Controller::Mode::Application) return false;
      c->restart(Fx3Controller::Mode::Application);
      return true;
    };
    unit->linkController(std::move(link));
    controller->restartOnDone = true;
    // The unit is held by plain pointer, so the board must outlive such boots.
    controller->onApplicationBoot = [unit](const std::array<uint8_t, 4>* version) {
      unit->cameBack(version);
    };
  }
}

}  // namespace optavo::sim
