// The board files of the simulator's boards folder (OPTAVO_SIM_BOARDS, a
// definition of the programs that link the simulated board), by name.
#pragma once

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>

namespace optavo::test {

inline std::string boardPath(const std::string& name) { return std::string(OPTAVO_SIM_BOARDS) + "/" + name; }

// The parsed description of a board file.
inline nlohmann::json boardFile(const std::string& name) {
  std::ifstream in(boardPath(name));
  return nlohmann::json::parse(in);
}

}  // namespace optavo::test
