/*
 * Starts the tool at OPTAVO_CTL_PATH with its two output streams sent to temporary files, waits
 * for it to end, then reads the files back and deletes them. With files instead of pipes the
 * parent can simply wait: a child that prints a lot does not block on a full pipe.
 */
#include "ToolRunner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace ctltest {

namespace {
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
}  // namespace

ToolResult runTool(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  char outPath[] = "/tmp/ctl-out-XXXXXX";
  char errPath[] = "/tmp/ctl-err-XXXXXX";
  int outFd = mkstemp(outPath);
  int errFd = mkstemp(errPath);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

  std::vector<std::string> argvText = {OPTAVO_CTL_PATH};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Pointers into argvText hold only while it stays as it is, so every argument is added before
  // the first is taken.
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envText = {"PATH=/usr/bin:/bin"};
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "GST_REGISTRY"})
    if (const char* value = std::getenv(keep)) envText.push_back(std::string(keep) + "=" + value);
  envText.insert(envText.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  ToolResult result;
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal counts as 128 plus its number, as in a shell: SIGSEGV, 11, gives
    // 139. After a failed spawn the status stays -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  close(outFd);
  close(errFd);
  result.out = slurp(outPath);
  result.err = slurp(errPath);
  unlink(outPath);
  unlink(errPath);
  return result;
}

}  // namespace ctltest
