/*
 * Maps type names to factories in two tables, one for I2C devices and one for extension units. The
 * register functions fill them; the make functions take the "type" from a JSON description, find
 * its factory and pass it the whole description. A type has to be registered before a description
 * naming it is built, or the build throws.
 */
#include "sim/devices/Registry.h"

#include <map>
#include <stdexcept>

namespace optavo::sim {

namespace {
// Function-local tables: models register from static initialisers of other
// files, in no particular order.
std::map<std::string, I2cDeviceFactory>& i2cTypes() {
  static std::map<std::string, I2cDeviceFactory> types;
  return types;
}
std::map<std::string, ExtensionUnitFactory>& xuTypes() {
  static std::map<std::string, ExtensionUnitFactory> types;
  return types;
}
std::string typeOf(const nlohmann::json& desc) {
  if (!desc.is_object() || !desc.contains("type") || !desc["type"].is_string())
    throw std::runtime_error("device description without a \"type\": " + desc.dump());
  return desc["type"].get<std::string>();
}
}  // namespace

bool registerI2cDeviceType(const std::string& type, I2cDeviceFactory factory) {
  // emplace keeps an entry already there: registering a name twice returns false and leaves the
  // first factory in use.
  return i2cTypes().emplace(type, std::move(factory)).second;
}

bool registerExtensionUnitType(const std::string& type, ExtensionUnitFactory factory) {
  return xuTypes().emplace(type, std::move(factory)).second;
}

std::shared_ptr<I2cDevice> makeI2cDevice(const nlohmann::json& desc, Transcript& log) {
  std::string type = typeOf(desc);
  auto it = i2cTypes().find(type);
  if (it == i2cTypes().end()) throw std::runtime_error("unknown I2C device type \"" + type + "\"");
  return it->second(desc, log);
}

std::unique_ptr<ExtensionUnit> makeExtensionUnit(const nlohmann::json& desc, I2cBus& bus, Transcript& log) {
  std::string type = typeOf(desc);
  auto it = xuTypes().find(type);
  if (it == xuTypes().end()) throw std::runtime_error("unknown extension unit type \"" + type + "\"");
  return it->second(desc, bus, log);
}

}  // namespace optavo::sim
