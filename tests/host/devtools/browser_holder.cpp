// Helper program for the process-lifetime tests, in two roles:
//  - `devtools_browser_holder PROFILE_DIR`: launches the real browser with that profile, prints
//    "ready <browser pid>" and waits to be killed;
//  - started *as* the browser (it then sees --remote-debugging-pipe): describes the descriptors,
//    signal state and process group it was given on stderr and exits with status 7.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/thread_task_runner.h"
#include "host/devtools/browser_process.h"

namespace {

std::string pipeDirection(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) return "not-a-pipe";
  const int mode = ::fcntl(fd, F_GETFL) & O_ACCMODE;
  return mode == O_RDONLY ? "read-pipe" : mode == O_WRONLY ? "write-pipe" : "other-pipe";
}

int describeInheritance() {
  std::string fds;
  DIR* dir = ::opendir("/proc/self/fd");
  const int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) continue;
    fds += (fds.empty() ? "" : ",") + std::string(entry->d_name);
  }
  ::closedir(dir);
  sigset_t blocked;
  ::sigprocmask(SIG_SETMASK, nullptr, &blocked);
  bool anyBlocked = false;
  bool anyIgnored = false;
  for (int signal = 1; signal < 32; ++signal) {
    if (sigismember(&blocked, signal)) anyBlocked = true;
    struct sigaction action {};
    if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) {
      anyIgnored = true;
    }
  }
  int deathSignal = 0;
  ::prctl(PR_GET_PDEATHSIG, &deathSignal);
  std::fprintf(stderr, "fds=%s fd3=%s fd4=%s blocked=%s ignored=%s own-group=%s deathsig=%d\n",
               fds.c_str(), pipeDirection(3).c_str(), pipeDirection(4).c_str(),
               anyBlocked ? "some" : "none", anyIgnored ? "some" : "none",
               ::getpgrp() == ::getpid() ? "yes" : "no", deathSignal);
  return 7;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--remote-debugging-pipe") == 0) return describeInheritance();
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PROFILE_DIR\n", argv[0]);
    return 2;
  }
  auto runner = std::make_shared<base::ThreadTaskRunner>();
  host::BrowserOptions options;
  options.profileDir = argv[1];
  auto browser = host::BrowserProcess::launch(options, runner);
  if (!browser) {
    std::printf("failed %s\n", browser.error().message.c_str());
    return 1;
  }
  std::printf("ready %d\n", static_cast<int>((*browser)->pid()));
  std::fflush(stdout);
  for (;;) ::pause();
}
