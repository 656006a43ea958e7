// The whole text of a file, read back by tests that check what the library
// wrote (its log files, a client's output).
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace optavo::test {

// Empty when the file cannot be read.
inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace optavo::test
