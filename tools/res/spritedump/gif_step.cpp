#include "gif_step.h"

#include <algorithm>
#include <exception>

#include "base/arith.h"
#include "base/console.h"
#include "codec/gif.h"
#include "export.h"
#include "fs/fs.h"
#include "pipeline/ordered.h"
#include "base/fatal.h"
#include "library/limits.h"
#include "zuncolor/palette.h"

namespace spritedump {
namespace {

constexpr int kDisposalPrevious = 3;

// Raised by a commit whose frame could not be written: the run stops there
// and WriteGif returns the error.
struct StopWriting {};

struct Placed {
  base::ConsoleLines console;
  codec::GifFrame frame;
  std::exception_ptr fatal;
};

// A GIF frame made whole on a worker: decoded, placed on a paletted canvas
// (each pixel's nearest entry) and LZW-compressed.
Placed Place(const library::LibImage& frame, const CanvasSize& canvas, int64_t delay, int transparent,
             std::vector<uint8_t>& buffer) {
  Placed p;
  base::ConsoleCapture capture;
  try {
    // The frame first: one that cannot be decoded fails before its canvas
    // is made.
    std::unique_ptr<image::Image> img = FrameImage(frame, buffer);
    if (auto f = library::CheckCanvas(canvas.W, canvas.H, library::Limits{}))
      base::Raise(f->Text(library::Wording::kChinese));
    image::Paletted image(image::Rect{0, 0, canvas.W, canvas.H}, &zuncolor::GamePalette());
    PlaceFrame(image, *img, frame.GetOffsetX(), frame.GetOffsetY(), canvas);
    p.frame = codec::EncodeGifFrame(image, delay, kDisposalPrevious, transparent);
  } catch (...) {
    p.fatal = std::current_exception();
  }
  p.console = capture.Take();
  return p;
}

// Index of the first fully transparent palette entry, or -1.
int TransparentIndex(const image::Palette& palette) {
  for (size_t i = 0; i < palette.size(); ++i)
    if (palette.rgba(i).a == 0) return static_cast<int>(i);
  return -1;
}

}  // namespace

base::Status WriteGif(const library::LibFile& lib, const std::string& gif, int64_t gifrate,
                      const CanvasSize* canvas, int64_t offset, int64_t range, int64_t total,
                      const std::string& output) {
  base::Out("生成 " + gif + " ......\n");
  const CanvasSize cs = canvas != nullptr ? *canvas : calcsize(lib, offset, range, g_debug_mode);

  const int64_t end = std::max<int64_t>(0, std::min(range, total));
  std::vector<const library::LibImage*> frames;
  for (int64_t k = 0; k < end; ++k) {
    const library::LibImage* f = lib.GetImage(base::WrapAdd(offset, k));
    if (f != nullptr && !f->Empty()) frames.push_back(f);
  }

  const std::string path = fs::JoinPath(output, gif);
  // Interrupted or failing before its trailer, the GIF is removed (a cut GIF
  // still plays, as a shorter animation) and a GIF of that name from an
  // earlier run stays as it was: it is replaced only by a whole one.
  auto file = fs::OutputFile::Create(path, 0666, fs::OutputFile::Mode::kReplace);
  if (!file.ok()) return file.error();
  fs::OutputFile& out = file.value();

  codec::GifWriter writer(out);
  if (base::Status err = writer.Begin(cs.W, cs.H, static_cast<int64_t>(frames.size())); !err.ok()) {
    out.Keep();  // refused before its first byte, the GIF stays empty, as it always has
    return err;
  }

  const image::Palette& palette = zuncolor::GamePalette();
  const int transparent = TransparentIndex(palette);
  const int64_t delay = gifrate / 10;

  // Decode, palette-map and compress on the workers; write here, in order.
  // What the frames in flight hold (the paletted canvas, the decoded frame,
  // the compressed frame waiting its turn) stays within the memory budget.
  base::Status failed;
  pipeline::OrderedWork<Placed> w;
  w.cost = [&](size_t k) { return cs.W * cs.H + frames[k]->GetWidth() * frames[k]->GetHeight() * 8; };
  w.produce = [&](size_t k, pipeline::Scratch& buffer) { return Place(*frames[k], cs, delay, transparent, buffer); };
  w.held = [](const Placed& p) { return static_cast<int64_t>(p.frame.bytes.capacity()); };
  w.commit = [&](size_t, pipeline::Outcome<Placed>& done) {
    // Out of memory, or a frame that cannot be decoded, ends the run; the
    // GIF goes with it.
    if (!done.ok()) std::rethrow_exception(done.error);
    Placed& p = *done.result;
    base::Replay(p.console);
    if (p.fatal) std::rethrow_exception(p.fatal);
    if (base::Status err = writer.AddEncoded(p.frame); !err.ok()) {
      failed = std::move(err);
      throw StopWriting{};
    }
  };
  try {
    pipeline::RunOrdered(frames.size(), w);
  } catch (const StopWriting&) {
    return failed;
  }
  if (base::Status err = writer.End(); !err.ok()) return err;
  if (base::Status err = out.Commit(); !err.ok()) return err;
  base::Out("已生成gif图像: " + path + "\n");
  return std::nullopt;
}

}  // namespace spritedump
