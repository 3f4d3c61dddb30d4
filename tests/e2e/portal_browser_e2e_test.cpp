// The browser functions around the page, end to end in the app under Xvfb: a script dialog
// answered in the window's own dialog, a payslip download landing in the user's download folder,
// copy and paste between the page and the desktop's clipboard, and the page coming back, still
// signed in, after its renderer and then the whole browser were killed.

#include <signal.h>

#include <algorithm>

#include "portal_fixture.h"

namespace e2e {
namespace {

// The desk page's layout and colours (tests/fixtures/demo_portal/desk_pages.py): centres of its
// blocks in CSS pixels, which are the surface's logical pixels at zoom 100 %.
struct Spot {
  int x, y;
};
constexpr Spot kStatus{480, 150};
constexpr Spot kConfirm{540, 250};
constexpr Spot kConfirmCorner{432, 232};  // clear of the button's label
constexpr Spot kDownload{820, 250};
constexpr Spot kCopySource{600, 342};
constexpr Spot kPasteTarget{600, 422};
constexpr Rgb kStatusIdle{0x80, 0x80, 0x80};
constexpr Rgb kAccepted{0x27, 0xae, 0x60};
constexpr Rgb kCancelled{0xe6, 0x7e, 0x22};
constexpr Rgb kPasted{0x8e, 0x44, 0xad};
constexpr Rgb kConfirmRed{0xc0, 0x39, 0x2b};
constexpr const char* kCopyText = "TAVRIN-COPY-4711";
constexpr const char* kPasteText = "PASTED-0815";
constexpr const char* kDialogTitle = "localhost says";

class PortalBrowserFunctions : public PortalEndToEnd {
 protected:
  std::string landingPage() const override { return "/tavrin/desk.php"; }

  bool shows(Spot spot, Rgb colour) {
    const Screenshot shot = grabSurface();
    return nearColour(colour, 24)(shot.at(spot.x, spot.y));
  }
  bool showsDesk() { return shows(kStatus, kStatusIdle) && shows(kConfirmCorner, kConfirmRed); }

  // Waits for the page's script dialog (a window of the app's own, titled after the page's
  // host), focuses it and types `keys`; the dialog must then close.
  void answerDialog(const std::string& keys) {
    std::optional<WindowGeometry> dialog;
    ASSERT_TRUE(poll([&] { return (dialog = x_.findWindow(kDialogTitle)).has_value(); }, 10s))
        << "no dialog titled \"" << kDialogTitle << "\" appeared";
    x_.focus(dialog->id);
    std::this_thread::sleep_for(200ms);
    xdotool({"key", keys});
    const bool closed = poll([&] { return !x_.findWindow(kDialogTitle).has_value(); }, 10s);
    if (!closed) savePng(x_.grab(0, 0, 1400, 900), artifactDir_ + "/dialog-stayed.png");
    ASSERT_TRUE(closed) << "the dialog stayed open";
    x_.focus(window_.id);
  }

  void signInToTheDesk() {
    ASSERT_NO_FATAL_FAILURE(startAndSignIn());
    ASSERT_TRUE(poll([&] { return showsDesk(); }, 30s)) << "the desk page never showed";
  }

  std::optional<std::string> clipboard() {
    return runCommand({"xclip", "-selection", "clipboard", "-o"}, display_.clientEnvironment(), 3s);
  }

  // The browser's processes of one type ("renderer", ...; empty: the browser itself).
  std::vector<pid_t> browserProcesses(const std::string& type) {
    std::vector<pid_t> found;
    for (pid_t pid : processesMentioning(profileRoot())) {
      std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
      std::string cmdline((std::istreambuf_iterator<char>(in)), {});
      std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
      const bool isType = type.empty() ? cmdline.find("--type=") == std::string::npos
                                       : cmdline.find("--type=" + type) != std::string::npos;
      if (isType && cmdline.find("chrom") != std::string::npos) found.push_back(pid);
    }
    return found;
  }
};

TEST_F(PortalBrowserFunctions, DialogDownloadClipboardAndCrashes) {
  ASSERT_NO_FATAL_FAILURE(signInToTheDesk());
  savePng(grabSurface(), artifactDir_ + "/desk.png");

  // confirm(): the window's own dialog; Return accepts, Escape cancels.
  clickAt(kConfirm.x, kConfirm.y);
  ASSERT_NO_FATAL_FAILURE(answerDialog("Return"));
  EXPECT_TRUE(poll([&] { return shows(kStatus, kAccepted); }, 10s)) << "accepting went unseen";
  clickAt(kConfirm.x, kConfirm.y);
  ASSERT_NO_FATAL_FAILURE(answerDialog("Escape"));
  EXPECT_TRUE(poll([&] { return shows(kStatus, kCancelled); }, 10s)) << "cancelling went unseen";

  // The payslip download lands in ~/Downloads under the server's name, whole.
  const std::filesystem::path downloads = homeDir() + "/Downloads";
  clickAt(kDownload.x, kDownload.y);
  const std::filesystem::path expected = downloads / "payslip-2026-11.pdf";
  EXPECT_TRUE(poll(
      [&] {
        std::ifstream in(expected, std::ios::binary);
        std::string head(5, '\0');
        return in.read(head.data(), 5) && head == "%PDF-";
      },
      20s))
      << "no payslip in " << downloads;
  savePng(grabSurface(), artifactDir_ + "/desk-after-download.png");

  // Copy: select the field's text and press Ctrl+C; the desktop's clipboard has it.
  clickAt(kCopySource.x, kCopySource.y);
  xdotool({"key", "ctrl+a"});
  xdotool({"key", "ctrl+c"});
  std::optional<std::string> copied;
  EXPECT_TRUE(poll([&] { return (copied = clipboard()) && *copied == kCopyText; }, 10s))
      << "clipboard: " << copied.value_or("(nothing)");
  savePng(grabSurface(), artifactDir_ + "/desk-after-copy.png");

  // Paste: text another app put on the clipboard goes into the page's field.
  // (xclip in the foreground, owned by the test: it serves the text until it is stopped.)
  const std::string pasteFile = workDir_ + "/paste.txt";
  std::ofstream(pasteFile) << kPasteText;
  ChildProcess clipboardOwner;
  ChildOptions xclip;
  xclip.args = {"xclip", "-quiet", "-selection", "clipboard", "-i", pasteFile};
  xclip.environment = display_.clientEnvironment();
  xclip.logFile = workDir_ + "/xclip.log";
  std::string error;
  ASSERT_TRUE(clipboardOwner.start(xclip, &error)) << error;
  ASSERT_TRUE(poll([&] { return clipboard() == std::optional<std::string>(kPasteText); }, 5s));
  std::this_thread::sleep_for(300ms);
  clickAt(kPasteTarget.x, kPasteTarget.y);
  xdotool({"key", "ctrl+v"});
  EXPECT_TRUE(poll([&] { return shows(kStatus, kPasted); }, 10s)) << "the paste went unseen";
  clipboardOwner.stop(2s);
  savePng(grabSurface(), artifactDir_ + "/desk-after-paste.png");

  // The renderer dies: the page comes back by itself, still signed in (the desk needs it).
  // (Every renderer: the browser may keep a spare one besides the page's.)
  const std::vector<pid_t> renderers = browserProcesses("renderer");
  ASSERT_FALSE(renderers.empty()) << "no renderer process found";
  for (pid_t renderer : renderers) ::kill(renderer, SIGKILL);
  EXPECT_TRUE(poll([&] { return showsDesk(); }, 20s)) << "the page did not come back";

  // The whole browser dies: a new one shows the page again, still signed in. The status shows
  // an answer first, so that the page's return is seen.
  clickAt(kConfirm.x, kConfirm.y);
  ASSERT_NO_FATAL_FAILURE(answerDialog("Return"));
  ASSERT_TRUE(poll([&] { return shows(kStatus, kAccepted); }, 10s));
  const std::vector<pid_t> browsers = browserProcesses("");
  ASSERT_EQ(browsers.size(), 1u) << "not one browser process";
  ASSERT_EQ(::kill(browsers[0], SIGKILL), 0);
  EXPECT_TRUE(poll(
      [&] {
        const std::vector<pid_t> now = browserProcesses("");
        return now.size() == 1 && now[0] != browsers[0];
      },
      20s))
      << "no new browser started";
  EXPECT_TRUE(poll([&] { return showsDesk(); }, 30s))
      << "the page did not come back after the browser died";
  savePng(grabSurface(), artifactDir_ + "/desk-after-crash.png");
}

}  // namespace
}  // namespace e2e
