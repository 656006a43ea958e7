// The board's file tree: /dev, /sys and plain files in one tree, with
// symbolic links resolved as the kernel resolves them.
#include <cerrno>
#include <stdexcept>

#include "sim/SimBoardState.h"

namespace optavo::sim {

namespace {
// Empty pieces are skipped, so "/sys//class/" gives "sys" and "class", and "/" gives an empty
// list, which callers take as the root.
std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}
constexpr int kMaxLinks = 40;  // the kernel's limit of nested links
}  // namespace

VNode* VNode::child(const std::string& childName) const {
  for (const auto& c : children)
    if (c->name == childName) return c.get();
  return nullptr;
}

// The root is its own parent, so ".." at the top stays at the root and walk needs no null check.
Vfs::Vfs() : root_(std::make_unique<VNode>()) { root_->parent = root_.get(); }

// Reuses the folders that exist and creates the rest, relying on a new VNode being a folder by
// default. "." and ".." are taken as plain names here; only walk gives them a meaning.
VNode* Vfs::mkdirs(const std::string& path) {
  VNode* dir = root_.get();
  for (const auto& part : components(path)) {
    VNode* next = dir->child(part);
    if (!next) {
      auto made = std::make_unique<VNode>();
      made->name = part;
      made->parent = dir;
      next = made.get();
      dir->children.push_back(std::move(made));
    }
    // A link is refused as well, even one that points to a folder, since links are followed only
    // in walk.
    if (next->type != VNode::Type::Dir)
      throw std::runtime_error("board description: \"" + path + "\" crosses a file that is not a folder");
    dir = next;
  }
  return dir;
}

namespace {
// "/dev/video0" gives "/dev" and "video0"; "/a" gives an empty folder, which mkdirs turns into the
// root.
std::pair<std::string, std::string> splitLast(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 == path.size())
    throw std::runtime_error("board description: bad path \"" + path + "\"");
  return {path.substr(0, slash), path.substr(slash + 1)};
}
}  // namespace

static VNode* addEntry(Vfs& vfs, const std::string& path, VNode::Type type) {
  auto [folder, name] = splitLast(path);
  VNode* dir = vfs.mkdirs(folder);
  VNode* existing = dir->child(name);
  if (existing) {
    // Adding the same path again with the same type reuses the node, so the caller overwrites its
    // content, target or device instead of making a duplicate.
    if (existing->type != type) throw std::runtime_error("board description: \"" + path + "\" given twice");
    return existing;
  }
  auto made = std::make_unique<VNode>();
  made->type = type;
  made->name = name;
  made->parent = dir;
  VNode* node = made.get();
  dir->children.push_back(std::move(made));
  return node;
}

void Vfs::addFile(const std::string& path, const std::string& content) {
  addEntry(*this, path, VNode::Type::File)->content = content;
}

void Vfs::addLink(const std::string& path, const std::string& target) {
  addEntry(*this, path, VNode::Type::Link)->target = target;
}

VNode* Vfs::addDevice(const std::string& path, dev_t rdev, std::shared_ptr<DeviceNode> device) {
  VNode* node = addEntry(*this, path, VNode::Type::Device);
  node->rdev = rdev;
  node->device = std::move(device);
  return node;
}

bool Vfs::remove(const std::string& path) {
  int err = 0;
  // The last link is not followed, so removing a link leaves its target in place. Removing a
  // folder drops everything below it.
  VNode* node = resolve(path, false, err);
  if (!node || node == root_.get()) return false;
  auto& siblings = node->parent->children;
  for (auto it = siblings.begin(); it != siblings.end(); ++it) {
    if (it->get() == node) {
      siblings.erase(it);
      return true;
    }
  }
  return false;
}

VNode* Vfs::resolve(const std::string& path, bool followLast, int& err) const {
  if (path.empty() || path[0] != '/') {
    err = ENOENT;
    return nullptr;
  }
  return walk(root_.get(), path, followLast, 0, err);
}

// A relative path begins at start, an absolute one at the root. err is set only on failure.
VNode* Vfs::walk(VNode* start, const std::string& path, bool followLast, int depth, int& err) const {
  VNode* dir = (!path.empty() && path[0] == '/') ? root_.get() : start;
  const auto parts = components(path);
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    // Checked before "." and ".." as well, so "/file/.." fails instead of giving the file's
    // folder.
    if (dir->type != VNode::Type::Dir) {
      err = ENOTDIR;
      return nullptr;
    }
    if (parts[i] == ".") continue;
    if (parts[i] == "..") {
      dir = dir->parent;
      continue;
    }
    VNode* next = dir->child(parts[i]);
    if (!next) {
      err = ENOENT;
      return nullptr;
    }
    if (next->type == VNode::Type::Link && (!last || followLast)) {
      // depth counts links opened inside links: a link to itself is followed 40 times, then gives
      // ELOOP.
      if (depth >= kMaxLinks) {
        err = ELOOP;
        return nullptr;
      }
      // A relative target counts from the folder holding the link: "../sys/x" in /dev leads to
      // /sys/x. Passing true resolves chains of links to their end.
      next = walk(dir, next->target, true, depth + 1, err);
      if (!next) return nullptr;
    }
    dir = next;
  }
  // A trailing slash or "." asks for a folder.
  if (!path.empty() && path.back() == '/' && dir->type != VNode::Type::Dir) {
    err = ENOTDIR;
    return nullptr;
  }
  return dir;
}

// Climbs parent pointers to the root, so node must still belong to this tree.
std::string Vfs::pathOf(const VNode* node) const {
  std::string path;
  while (node != root_.get()) {
    path = "/" + node->name + path;
    node = node->parent;
  }
  return path.empty() ? "/" : path;
}

}  // namespace optavo::sim
