// Registry of simulated device models by type name. A board file describes
// each module as a JSON object with a "type"; the board asks the registry to
// build it, and each model registers its own type.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

#include "sim/SimDevices.h"

namespace optavo::sim {

using I2cDeviceFactory = std::function<std::shared_ptr<I2cDevice>(const nlohmann::json& desc, Transcript& log)>;
using ExtensionUnitFactory =
    std::function<std::unique_ptr<ExtensionUnit>(const nlohmann::json& desc, I2cBus& bus, Transcript& log)>;

// Called from a model's source file at load time.
bool registerI2cDeviceType(const std::string& type, I2cDeviceFactory factory);
bool registerExtensionUnitType(const std::string& type, ExtensionUnitFactory factory);

// Build a model from its description; throws std::runtime_error for an
// unknown type or a description the model rejects.
std::shared_ptr<I2cDevice> makeI2cDevice(const nlohmann::json& desc, Transcript& log);
std::unique_ptr<ExtensionUnit> makeExtensionUnit(const nlohmann::json& desc, I2cBus& bus, Transcript& log);

}  // namespace optavo::sim
