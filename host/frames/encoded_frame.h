#pragma once

#include <cstdint>
#include <string>

namespace host::frames {

enum class FrameKind {
  kScreencastJpeg,  // lossy, from Page.screencastFrame
  kLosslessPng,     // from Page.captureScreenshot once the page is still
};

// A frame as DevTools sends it, waiting to be decoded.
struct EncodedFrame {
  FrameKind kind = FrameKind::kScreencastJpeg;
  std::string base64;
  // Orders frames: a frame is only decoded and shown if no higher number was seen before it.
  std::uint64_t sequence = 0;
  // A lossless frame: the surface's size in pixels (0: not known). The frame may take that size
  // when the lossy frame shown has another, one drawn while the page was changing size.
  int surfaceWidth = 0;
  int surfaceHeight = 0;
};

}  // namespace host::frames
