#include "app/single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace portal {

namespace {

constexpr char kActivate[] = "activate\n";
constexpr char kDone[] = "ok\n";
// A request is one short line; anything longer is not one of ours.
constexpr qint64 kMaxRequest = 64;

}  // namespace

SingleInstance::SingleInstance(QString directory) : directory_(std::move(directory)) {}

SingleInstance::~SingleInstance() {
  // Closing removes the socket file; the lock goes last so that the next start never sees the
  // lock free while our socket still exists.
  if (server_) server_->close();
  server_.reset();
  lock_.reset();
}

QString SingleInstance::defaultDirectory() {
  return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
         QStringLiteral("/tavrin-portal");
}

QString SingleInstance::socketPath() const { return directory_ + QStringLiteral("/instance"); }

QString SingleInstance::lockPath() const { return directory_ + QStringLiteral("/instance.lock"); }

SingleInstance::Role SingleInstance::start(std::chrono::milliseconds patience) {
  if (!QDir().mkpath(directory_) ||
      !QFile::setPermissions(directory_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
    error_ = QStringLiteral("cannot use %1").arg(directory_);
    return Role::Failed;
  }
  lock_ = std::make_unique<QLockFile>(lockPath());
  // Never stale by age: the app runs for days. A lock whose process is gone (a crash) is
  // stale and taken over by tryLock.
  lock_->setStaleLockTime(0);
  const QDeadlineTimer deadline(patience);
  for (;;) {
    if (lock_->tryLock(0)) return listen() ? Role::Primary : Role::Failed;
    if (lock_->error() != QLockFile::LockFailedError) {
      error_ = QStringLiteral("cannot lock %1").arg(lockPath());
      return Role::Failed;
    }
    // The holder may still be on its way to listening: ask again until the deadline.
    if (askRunningInstance(std::chrono::milliseconds(deadline.remainingTime())))
      return Role::Secondary;
    if (deadline.hasExpired()) {
      error_ = QStringLiteral("the running instance (%1) does not answer").arg(lockPath());
      return Role::Failed;
    }
    QThread::msleep(100);
  }
}

bool SingleInstance::listen() {
  // We hold the lock, so a socket file here is a crashed instance's leftover.
  QLocalServer::removeServer(socketPath());
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(socketPath())) {
    error_ = QStringLiteral("cannot listen on %1: %2").arg(socketPath(), server_->errorString());
    server_.reset();
    lock_->unlock();
    return false;
  }
  QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(),
                   [this] { acceptConnections(); });
  return true;
}

void SingleInstance::acceptConnections() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    auto answer = [this, socket] {
      if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxRequest) socket->abort();
        return;
      }
      const QByteArray request = socket->readLine(kMaxRequest);
      if (request == kActivate) {
        socket->write(kDone);
        socket->flush();
        if (onActivation_) onActivation_();
      }
      socket->disconnectFromServer();
    };
    QObject::connect(socket, &QLocalSocket::readyRead, socket, answer);
    answer();  // the request may already be buffered
  }
}

bool SingleInstance::askRunningInstance(std::chrono::milliseconds patience) {
  const QDeadlineTimer deadline(patience);
  QLocalSocket socket;
  socket.connectToServer(socketPath());
  if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) return false;
  socket.write(kActivate);
  if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) return false;
  while (!socket.canReadLine()) {
    if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) return false;
  }
  return socket.readLine(kMaxRequest) == kDone;
}

}  // namespace portal
