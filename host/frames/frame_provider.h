#pragma once

// A source of a view's pixels other than the screencast, chosen by the app and handed to the
// host through HostOptions::frameProvider. It decides how the browser is started (a provider
// that reads a display runs it headful there) and serves one view at a time: that view gets its
// frames and pointer input from the provider, every other view uses the screencast and
// DevTools input as usual. Navigation, page events, keyboard, dialogs and the rest go over
// DevTools whichever source a view has. Everything here runs on the host thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/devtools/browser_process.h"
#include "host/devtools/connection.h"
#include "host/frames/frame_source.h"
#include "host/input/input_sink.h"
#include "texture/texture_registry.h"

namespace host {

struct ProvidedView {
  std::unique_ptr<FrameSource> frames;  // nullptr: the provider does not serve this view
  std::unique_ptr<InputSink> input;     // pointer input for the view's page
};

class FrameProvider {
 public:
  virtual ~FrameProvider() = default;

  // Before every browser launch: sets up what the provider needs and adjusts the browser's
  // options to it. False when it cannot serve this browser (the options are left alone, and
  // every view uses the screencast); the first decision and its reason go to stderr.
  virtual bool prepareBrowser(BrowserOptions& browser) = 0;
  // Frames and input for a view's page (in the browser prepared last), or an empty
  // ProvidedView when the provider is not in use or serves another view already. The claim
  // ends when the frame source is destroyed.
  virtual ProvidedView claim(std::shared_ptr<DevToolsSession> session,
                             texture::TextureRegistry& registry, std::int64_t textureId) = 0;
  // Whether a claim would succeed now (the provider is in use and serves no view yet).
  virtual bool canClaim() const = 0;
  // Extra Target.createTarget parameters for a page that the provider will not serve, so that
  // it does not cover the served one (a window of its own out of sight); empty otherwise.
  virtual Json otherPageParams() const = 0;
  // The provider calls this when the browser must start again for a change it cannot make to
  // a running browser (its scale factor); the host restarts it and its views reload.
  virtual void setRelaunch(std::function<void()> relaunch) = 0;
  // The host is ending, after the browser: whatever the provider started ends now.
  virtual void shutdown() = 0;
};

using FrameProviderFactory = std::function<std::unique_ptr<FrameProvider>()>;

}  // namespace host
