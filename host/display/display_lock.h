#pragma once

// An X display number claimed as X servers claim theirs, for a server started on that number.
// (Xvfb's -displayfd alone picks a number by trying sockets and keeps no lock file: where
// another server's abstract socket is not visible, from another network namespace, it took
// that server's number, replaced its socket in /tmp/.X11-unix and removed it on exit.)
//
// The lock is /tmp/.X<n>-lock holding its owner's pid as ten characters and a newline. It is
// written under another name and linked into place, so that it is never seen half written and
// of two claimants only one wins. A lock whose pid is gone is stale and taken over; one that
// cannot be read is left alone. A number whose socket (abstract or in /tmp/.X11-unix) answers
// is passed over as well: a server that keeps no lock file is there.

#include <sys/types.h>

#include <string>

#include "base/result.h"

namespace host {

class DisplayLock {
 public:
  // The first free number from `first` on (a few hundred are tried), locked for `owner`.
  // kSystem when none could be claimed.
  static base::Result<DisplayLock> claim(int first, pid_t owner);

  DisplayLock(DisplayLock&& other) noexcept;
  DisplayLock& operator=(DisplayLock&& other) noexcept;
  ~DisplayLock();  // release()

  int number() const { return number_; }
  // Names another process as the owner (the server, once it runs), so that the lock stays
  // live exactly as long as that process: a lock left by an app that was killed is then stale
  // as soon as its server has gone.
  bool setOwner(pid_t owner);
  // Removes the lock file while it still names this owner; call once the server is gone.
  void release();

  // Whether something answers on display `number`'s socket. (A server without clients resets
  // when the probe leaves, as it does whenever its last client leaves.)
  static bool socketAnswers(int number);
  static std::string lockPath(int number);

 private:
  DisplayLock(int number, pid_t owner) : number_(number), owner_(owner) {}

  int number_ = -1;
  pid_t owner_ = -1;
};

}  // namespace host
