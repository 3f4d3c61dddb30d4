// One running app per user: lock, local socket and the hand-over to the running instance, with
// both sides in this process (the asking side on a thread of its own, since it blocks while the
// running side answers on the event loop).

#include "app/single_instance.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "event_loop_helpers.h"

namespace portal {
namespace {

using Role = SingleInstance::Role;
using namespace std::chrono_literals;

// Starts an instance on another thread while this thread's event loop runs, as a second
// process would.
Role startElsewhere(const QString& directory, std::chrono::milliseconds patience = 5s) {
  Role role = Role::Failed;
  std::unique_ptr<QThread> thread(QThread::create([&] {
    SingleInstance other(directory);
    role = other.start(patience);
  }));
  thread->start();
  EXPECT_TRUE(testing_support::runUntil([&] { return thread->isFinished(); }, 10s));
  thread->wait();
  return role;
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  QString directory() const { return root_.path() + QStringLiteral("/runtime/tavrin-portal"); }
  QTemporaryDir root_;
};

TEST_F(SingleInstanceTest, SecondStartHandsOverToTheRunningOne) {
  SingleInstance running(directory());
  int activations = 0;
  running.onActivationRequest([&] { ++activations; });
  ASSERT_EQ(running.start(), Role::Primary) << running.error().toStdString();

  EXPECT_EQ(startElsewhere(directory()), Role::Secondary);
  EXPECT_EQ(activations, 1);
  EXPECT_EQ(startElsewhere(directory()), Role::Secondary);
  EXPECT_EQ(activations, 2);

  // Only the user reaches the folder and the socket.
  EXPECT_EQ(QFileInfo(directory()).permissions() & 0x0077, 0);  // no group or other bits
  const QFileInfo socket(running.socketPath());
  EXPECT_FALSE(socket.permissions() &
               (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup));
}

TEST_F(SingleInstanceTest, StartsAgainOnceTheRunningOneHasEnded) {
  auto running = std::make_unique<SingleInstance>(directory());
  ASSERT_EQ(running->start(), Role::Primary);
  const QString socketPath = running->socketPath();
  running.reset();
  EXPECT_FALSE(QFileInfo::exists(socketPath));

  SingleInstance next(directory());
  EXPECT_EQ(next.start(), Role::Primary) << next.error().toStdString();
}

TEST_F(SingleInstanceTest, TakesOverFromACrashedInstance) {
  // A process that took the lock and bound the socket, then died without cleaning up.
  const SingleInstance paths(directory());
  ASSERT_TRUE(QDir().mkpath(directory()));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    QLockFile lock(paths.lockPath());
    if (!lock.tryLock(0)) ::_exit(1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = paths.socketPath().toStdString();
    path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) ::_exit(2);
    ::_exit(0);  // no destructors: the lock file and the socket file stay behind
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_TRUE(QFileInfo::exists(paths.lockPath()));
  ASSERT_TRUE(QFileInfo::exists(paths.socketPath()));

  SingleInstance next(directory());
  int activations = 0;
  next.onActivationRequest([&] { ++activations; });
  ASSERT_EQ(next.start(), Role::Primary) << next.error().toStdString();
  // Its socket is live, not the dead one's.
  EXPECT_EQ(startElsewhere(directory()), Role::Secondary);
  EXPECT_EQ(activations, 1);
}

TEST_F(SingleInstanceTest, EachUserHasAnInstanceOfTheirOwn) {
  SingleInstance first(root_.path() + QStringLiteral("/run/user/1000/tavrin-portal"));
  SingleInstance second(root_.path() + QStringLiteral("/run/user/1001/tavrin-portal"));
  EXPECT_EQ(first.start(), Role::Primary);
  EXPECT_EQ(second.start(), Role::Primary);
}

TEST_F(SingleInstanceTest, FailsWhenTheLockHolderNeverAnswers) {
  // A live holder of the lock that is not listening (hung before it listened): the new start
  // must neither run a second engine nor wait for ever.
  ASSERT_TRUE(QDir().mkpath(directory()));
  const SingleInstance paths(directory());
  QLockFile held(paths.lockPath());
  ASSERT_TRUE(held.tryLock(0));

  SingleInstance next(directory());
  EXPECT_EQ(next.start(300ms), Role::Failed);
  EXPECT_TRUE(next.error().contains(QStringLiteral("does not answer")))
      << next.error().toStdString();
}

}  // namespace
}  // namespace portal
