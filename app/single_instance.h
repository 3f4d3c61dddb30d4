#pragma once

// One running app per user: the first start takes a lock and listens on a local socket in the
// user's runtime folder; a later start finds the lock held, asks the running one to bring its
// window to the front and exits instead of starting a second browser on the same profile.

#include <QLocalServer>
#include <QLockFile>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

namespace portal {

class SingleInstance {
 public:
  enum class Role {
    Primary,    // this process runs the app
    Secondary,  // another process runs it and was asked to come to the front
    Failed,     // neither: the folder is unusable or the running one does not answer
  };

  // `directory` holds the lock and the socket; it is made (0700) when missing.
  explicit SingleInstance(QString directory);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // The per-user folder: $XDG_RUNTIME_DIR/tavrin-portal (Qt's per-user fallback without one).
  static QString defaultDirectory();

  // Becomes the primary or hands over to the running one. Blocks at most `patience` waiting for
  // a running instance that has the lock but does not answer yet (it may be starting).
  Role start(std::chrono::milliseconds patience = std::chrono::seconds(5));

  // Called on the primary, on its event loop, each time another start asks for the window.
  void onActivationRequest(std::function<void()> handler) { onActivation_ = std::move(handler); }

  // Why start() returned Failed.
  const QString& error() const { return error_; }

  QString socketPath() const;
  QString lockPath() const;

 private:
  bool listen();
  bool askRunningInstance(std::chrono::milliseconds patience);
  void acceptConnections();

  QString directory_;
  std::unique_ptr<QLockFile> lock_;
  std::unique_ptr<QLocalServer> server_;
  std::function<void()> onActivation_;
  QString error_;
};

}  // namespace portal
