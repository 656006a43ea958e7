// The external programs the library runs, answered from the board in the
// formats of the real programs:
// - "v4l2-ctl --list-devices": every /dev/videoN and /dev/mediaN that
//   answers its query, grouped by bus_info in bus_info order; each group is
//   "card (bus_info):", the nodes one a line after a TAB (natural order:
//   video2 before video10), then an empty line. Media nodes show their
//   model. Within a group video nodes come first (v4l2-ctl's order of
//   kinds), then media nodes. No device at all: "Cannot open device /dev/video0, exiting." on
//   standard error and status 1.
// - "udevadm info [-a] [-q property] (-n NAME | --name=NAME | /dev/PATH)":
//   the attribute walk ("looking at device", then every parent device up to
//   /sys/devices with its ATTRS{name}=="value" lines) or the record
//   (P:, N:, E: lines), both made from the board's sysfs tree. Unknown
//   device: status 4.
// - "cat FILE..." (file names with '*' are expanded like a shell does) and
//   "grep PATTERN [FILE...]" (basic regular expression; status 1 when no
//   line matches).
// - "sh -c 'COMMAND | COMMAND ...'": a pipeline of the programs above.
// A program the board does not know, or one named in "missingPrograms",
// cannot run: -1 (a shell answers 127).
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "sim/SimBoardState.h"

namespace optavo::sim {

namespace {

std::string trimNewline(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// v4l2-ctl's order of device names: by kind (video before v4l-subdev
// before media), then by number, so video2 comes before video10.
bool deviceOrderLess(const std::string& a, const std::string& b) {
  static const char* const kinds[] = {"video", "vbi", "radio", "swradio", "v4l-subdev", "v4l-touch", "media"};
  auto rank = [](const std::string& s) {
    for (size_t i = 0; i < std::size(kinds); ++i) {
      const std::string prefix = kinds[i];
      if (s.compare(0, prefix.size(), prefix) == 0) return static_cast<long>(i << 8) + std::atol(s.c_str() + prefix.size());
    }
    return 0L;
  };
  return rank(a) < rank(b);
}

std::vector<std::string> splitWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (char c : text) {
    if (quote) {
      if (c == quote) quote = 0;
      else word += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      inWord = true;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      if (inWord) words.push_back(word), word.clear(), inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

std::vector<std::string> splitPipeline(const std::string& text) {
  std::vector<std::string> stages;
  std::string stage;
  char quote = 0;
  for (char c : text) {
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '|') {
      stages.push_back(stage);
      stage.clear();
      continue;
    }
    stage += c;
  }
  stages.push_back(stage);
  return stages;
}

bool globMatch(const char* pattern, const char* text) {
  if (*pattern == '\0') return *text == '\0';
  if (*pattern == '*') return globMatch(pattern + 1, text) || (*text && globMatch(pattern, text + 1));
  return *text && (*pattern == '?' || *pattern == *text) && globMatch(pattern + 1, text + 1);
}

}  // namespace

int BoardState::run(const std::vector<std::string>& argvIn, std::string& output) {
  if (argvIn.empty()) return -1;
  std::vector<std::string> argv = argvIn;
  const std::string program = argv[0].substr(argv[0].rfind('/') + 1);
  if (missingPrograms.count(program)) return -1;

  // Shell: a pipeline of known programs.
  if ((program == "sh" || program == "bash") && argv.size() >= 3 && argv[1] == "-c") {
    std::string data;
    int status = 0;
    for (const auto& stageText : splitPipeline(argv[2])) {
      std::vector<std::string> words = splitWords(stageText);
      if (words.empty()) return 2;
      std::vector<std::string> expanded;
      for (const auto& w : words) {
        const size_t star = w.find('*');
        const size_t slash = w.rfind('/');
        // A '*' in the last two components: expand against the board's tree.
        if (star == std::string::npos || slash == std::string::npos) {
          expanded.push_back(w);
          continue;
        }
        const size_t folderEnd = w.rfind('/', star);
        const std::string folder = w.substr(0, folderEnd);
        const size_t nextSlash = w.find('/', star);
        const std::string pattern = w.substr(folderEnd + 1, nextSlash == std::string::npos ? std::string::npos : nextSlash - folderEnd - 1);
        const std::string rest = nextSlash == std::string::npos ? "" : w.substr(nextSlash);
        int err = 0;
        std::vector<std::string> matches;
        if (const VNode* dir = vfs.resolve(folder, true, err); dir && dir->type == VNode::Type::Dir)
          for (const auto& c : dir->children)
            if (globMatch(pattern.c_str(), c->name.c_str()) && vfs.resolve(folder + "/" + c->name + rest, true, err))
              matches.push_back(folder + "/" + c->name + rest);
        std::sort(matches.begin(), matches.end());
        if (matches.empty()) expanded.push_back(w);
        expanded.insert(expanded.end(), matches.begin(), matches.end());
      }
      std::string out;
      const std::string stageProgram = expanded[0].substr(expanded[0].rfind('/') + 1);
      if (missingPrograms.count(stageProgram)) {
        status = 127;
      } else if (stageProgram == "grep") {
        // grep reads the previous stage when it has no files.
        std::regex re;
        try {
          re = std::regex(expanded.size() > 1 ? expanded[1] : "", std::regex::basic);
        } catch (const std::regex_error&) {
          return 2;
        }
        std::istringstream in(data);
        std::string line;
        bool any = false;
        while (std::getline(in, line))
          if (std::regex_search(line, re)) out += line + "\n", any = true;
        status = any ? 0 : 1;
      } else {
        status = run(expanded, out);
        if (status < 0) status = 127;
      }
      data = out;
    }
    output += data;
    return status;
  }

  if (program == "cat") {
    int status = 0;
    for (size_t i = 1; i < argv.size(); ++i) {
      if (!owns(argv[i])) {
        // Not the board's: the real file, as the platform's readFile does.
        std::ifstream in(argv[i], std::ios::binary);
        std::ostringstream text;
        if (in && (text << in.rdbuf())) output += text.str();
        else status = 1;
        continue;
      }
      int err = 0;
      const VNode* node = vfs.resolve(argv[i], true, err);
      if (!node || node->type != VNode::Type::File) {
        status = 1;
        continue;
      }
      output += node->content;
    }
    return status;
  }

  if (program == "v4l2-ctl") {
    if (std::find(argv.begin(), argv.end(), "--list-devices") == argv.end()) return 1;
    std::vector<std::string> names;
    int err = 0;
    if (const VNode* dev = vfs.resolve("/dev", true, err))
      for (const auto& c : dev->children)
        if (c->type == VNode::Type::Device && (c->name.rfind("video", 0) == 0 || c->name.rfind("media", 0) == 0))
          names.push_back(c->name);
    std::sort(names.begin(), names.end(), deviceOrderLess);
    std::map<std::string, std::string> cards;
    for (const auto& name : names) {
      const VNode* node = vfs.resolve("/dev/" + name, true, err);
      std::string card, bus;
      if (auto* v = dynamic_cast<VideoNode*>(node->device.get())) card = v->card, bus = v->busInfo;
      else if (auto* m = dynamic_cast<MediaNode*>(node->device.get())) card = m->model, bus = m->busInfo;
      else continue;
      if (cards[bus].empty()) cards[bus] = card + " (" + bus + "):\n";
      cards[bus] += "\t/dev/" + name + "\n";
    }
    if (cards.empty()) return 1;
    for (const auto& [bus, text] : cards) output += text + "\n";
    return 0;
  }

  if (program == "udevadm") {
    if (argv.size() < 2 || argv[1] != "info") return 1;
    bool walk = false;
    std::string name, query = "all";
    for (size_t i = 2; i < argv.size(); ++i) {
      const std::string& a = argv[i];
      if (a == "-a" || a == "--attribute-walk") walk = true;
      else if ((a == "-n" || a == "-q") && i + 1 < argv.size()) (a == "-n" ? name : query) = argv[++i];
      else if (a.rfind("--name=", 0) == 0) name = a.substr(7);
      else if (a.rfind("--query=", 0) == 0) query = a.substr(8);
      else if (!a.empty() && a[0] != '-') name = a;
    }
    if (name.rfind("/dev/", 0) != 0) name = "/dev/" + name;
    int err = 0;
    const VNode* node = vfs.resolve(name, true, err);
    if (!node || node->type != VNode::Type::Device) return 4;
    const std::string kernelName = vfs.pathOf(node).substr(5);
    const std::string classDir = kernelName.rfind("i2c-", 0) == 0 ? "/sys/class/i2c-dev/" : "/sys/class/video4linux/";
    const VNode* folder = vfs.resolve(classDir + kernelName, true, err);
    if (!folder) return 4;
    const std::string sysPath = vfs.pathOf(folder);
    const std::string devPath = sysPath.substr(4);
    auto attribute = [&](const std::string& dir, const std::string& attr) {
      const VNode* f = vfs.resolve(dir + "/" + attr, true, err);
      return f && f->type == VNode::Type::File ? trimNewline(f->content) : std::string();
    };
    if (walk) {
      output +=
          "\nUdevadm info starts with the device specified by the devpath and then\n"
          "walks up the chain of parent devices. It prints for every device\n"
          "found, all possible attributes in the udev rules key format.\n"
          "A rule to match, can be composed by the attributes of the device\n"
          "and the attributes from one single parent device.\n\n";
      std::string dir = sysPath;
      bool first = true;
      while (dir.size() > std::string("/sys/devices").size()) {
        const VNode* d = vfs.resolve(dir, true, err);
        bool hasAttributes = false;
        if (d)
          for (const auto& c : d->children)
            if (c->type == VNode::Type::File) hasAttributes = true;
        if (d && (first || hasAttributes)) {
          const std::string base = dir.substr(dir.rfind('/') + 1);
          const std::string uevent = attribute(dir, "uevent");
          std::string subsystem = first ? "video4linux" : "";
          if (uevent.find("DEVTYPE=usb_") != std::string::npos) subsystem = "usb";
          std::string driver;
          if (size_t p = uevent.find("DRIVER="); p != std::string::npos)
            driver = uevent.substr(p + 7, uevent.find('\n', p) - p - 7);
          const char* suffix = first ? "" : "S";
          output += std::string("  looking at ") + (first ? "device '" : "parent device '") + dir.substr(4) + "':\n";
          output += std::string("    KERNEL") + suffix + "==\"" + base + "\"\n";
          output += std::string("    SUBSYSTEM") + suffix + "==\"" + subsystem + "\"\n";
          output += std::string("    DRIVER") + suffix + "==\"" + driver + "\"\n";
          std::vector<std::string> attrs;
          for (const auto& c : d->children)
            if (c->type == VNode::Type::File && c->name != "uevent" && c->name != "dev") attrs.push_back(c->name);
          std::sort(attrs.begin(), attrs.end());
          for (const auto& a : attrs)
            output += std::string("    ATTR") + suffix + "{" + a + "}==\"" + attribute(dir, a) + "\"\n";
          output += "\n";
        }
        first = false;
        dir = dir.substr(0, dir.rfind('/'));
      }
      return 0;
    }
    std::vector<std::string> properties{"DEVPATH=" + devPath, "DEVNAME=" + name};
    std::istringstream uevent(attribute(sysPath, "uevent"));
    for (std::string line; std::getline(uevent, line);)
      if (line.rfind("DEVNAME=", 0) != 0) properties.push_back(line);
    properties.push_back(std::string("SUBSYSTEM=") + (classDir.find("i2c") != std::string::npos ? "i2c-dev" : "video4linux"));
    if (auto* v = dynamic_cast<VideoNode*>(node->device.get()); v && v->driver == "uvcvideo") {
      const std::string usb = sysPath.substr(0, sysPath.rfind("/video4linux/"));
      const std::string usbDevice = usb.substr(0, usb.rfind('/'));
      properties.push_back("ID_V4L_PRODUCT=" + v->card);
      properties.push_back(std::string("ID_V4L_CAPABILITIES=") + (v->metadata ? ":" : ":capture:"));
      properties.push_back("ID_VENDOR_ID=" + attribute(usbDevice, "idVendor"));
      properties.push_back("ID_MODEL_ID=" + attribute(usbDevice, "idProduct"));
      properties.push_back("ID_REVISION=" + attribute(usbDevice, "bcdDevice"));
      properties.push_back("ID_SERIAL_SHORT=" + attribute(usbDevice, "serial"));
      properties.push_back("ID_USB_DRIVER=uvcvideo");
    }
    if (query == "property") {
      for (const auto& p : properties) output += p + "\n";
      return 0;
    }
    output += "P: " + devPath + "\nM: " + kernelName + "\nU: " +
              (classDir.find("i2c") != std::string::npos ? "i2c-dev" : "video4linux") + "\n";
    char dev[32];
    std::snprintf(dev, sizeof dev, "D: c %u:%u\n", major(node->rdev), minor(node->rdev));
    output += std::string(dev) + "N: " + kernelName + "\n";
    for (const auto& p : properties) output += "E: " + p + "\n";
    output += "\n";
    return 0;
  }
  return -1;
}

}  // namespace optavo::sim
