#include "export.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/arith.h"
#include "base/console.h"
#include "base/fatal.h"
#include "base/format.h"
#include "canvas.h"
#include "codec/encode.h"
#include "fs/fs.h"
#include "gif_step.h"
#include "naming.h"
#include "pipeline/ordered.h"
#include "library/decode.h"
#include "library/limits.h"
#include "zuncolor/zuncolor.h"

namespace spritedump {

bool g_debug_mode = false;

std::unique_ptr<image::Image> FrameImage(const library::LibImage& frame, std::vector<uint8_t>& buffer) {
  library::ConsoleReporter reporter(g_debug_mode);
  const library::Limits limits;
  buffer.resize(frame.DecodeNeeds(library::Target::kStored, limits).value_or(0));
  auto px = frame.Decode(library::Target::kStored, buffer, limits, reporter);
  if (!px.ok()) base::Raise(px.error().Text(library::Wording::kChinese));
  return library::ImageOf(px.value(), base::ByteView());
}

std::unique_ptr<image::Image> FrameImage(const library::LibImage& frame) {
  library::ConsoleReporter reporter(g_debug_mode);
  auto decoded = library::DecodeOwned(frame, library::Target::kStored, library::Limits{}, reporter);
  if (!decoded.ok()) base::Raise(decoded.error().Text(library::Wording::kChinese));
  return library::ImageOf(decoded.value().pixels, decoded.value().buffer);
}

namespace {

enum class Encoder { kPNG, kJPG, kBMP, kUnsupported };

Encoder ChooseEncoder(const std::string& format) {
  const std::string f = base::AsciiLower(base::TrimSpace(format));
  if (f == "bmp") return Encoder::kBMP;
  if (f == "jpg") return Encoder::kJPG;
  if (f == "png") return Encoder::kPNG;
  return Encoder::kUnsupported;
}

// What a worker makes of one frame: the encoded file, or why there is none.
struct Rendered {
  base::ConsoleLines console;  // what decoding printed, shown after the progress line
  std::vector<uint8_t> bytes;
  std::optional<std::string> encode_error;
  std::exception_ptr fatal;  // raised while decoding or drawing
  // The file, written ahead of its turn where no file of its name existed;
  // it counts as unfinished (an interrupt removes it) until committed.
  std::unique_ptr<fs::OutputFile> written;
};

Rendered Render(const library::LibImage& frame, const CanvasSize* canvas, Encoder encoder,
                std::vector<uint8_t>& buffer) {
  Rendered r;
  base::ConsoleCapture capture;
  try {
    const std::unique_ptr<image::Image> own = FrameImage(frame, buffer);
    // A canvas past its limit is refused before anything is encoded on it;
    // one that JPEG cannot hold is left to the encoder's own refusal, and an
    // unsupported format ends the run once the file exists.
    if (canvas != nullptr && encoder != Encoder::kUnsupported &&
        !(encoder == Encoder::kJPG && !codec::JPEGSizeFits(canvas->W, canvas->H).ok()))
      if (auto f = library::CheckCanvas(canvas->W, canvas->H, library::Limits{}))
        base::Raise(f->Text(library::Wording::kChinese));
    // On the canvas the frame is read in place; nothing of the margins is built.
    std::optional<PlacedFrame> placed;
    if (canvas != nullptr) placed.emplace(*own, frame.GetOffsetX(), frame.GetOffsetY(), *canvas);
    const image::Image& img = placed ? static_cast<const image::Image&>(*placed) : *own;
    base::Status err;
    base::MemorySink sink(r.bytes);
    switch (encoder) {
      case Encoder::kPNG:
        err = codec::EncodePNG(img, sink);
        break;
      case Encoder::kJPG:
        err = codec::EncodeJPEG(img, kJpegQuality, sink);
        break;
      case Encoder::kBMP:
        err = codec::EncodeBMP(img, sink);
        break;
      case Encoder::kUnsupported:
        break;  // reported once the file exists
    }
    if (!err.ok()) r.encode_error = std::move(err->text);
  } catch (...) {
    r.fatal = std::current_exception();
  }
  r.console = capture.Take();
  // The encoder reserves for the worst case; a file waiting its turn keeps
  // only its bytes.
  if (r.bytes.capacity() > 2 * r.bytes.size()) r.bytes.shrink_to_fit();
  return r;
}

struct Position {
  int64_t index = 0;
  std::string name;                           // empty for a skipped index
  const library::LibImage* frame = nullptr;  // null for a skipped index
  std::exception_ptr unreadable;              // asking the library for the index failed
};

// Memory a frame's work needs, roughly: its decoded pixels, the canvas and
// the encoder's buffers (at most 8 bytes a pixel, for 16-bit RGBA PNG). It
// bounds what the frames in flight hold together, however large a file
// says its frames are.
int64_t Cost(const library::LibImage& frame, const CanvasSize* canvas) {
  const int64_t own = std::max<int64_t>(frame.GetWidth(), 0) * std::max<int64_t>(frame.GetHeight(), 0);
  const int64_t on_canvas = canvas != nullptr ? canvas->W * canvas->H * 12 : 0;
  return own * 12 + on_canvas;
}

void WriteFrame(const Position& p, Rendered r, const std::string& output, const std::string& format,
                Encoder encoder) {
  base::Replay(r.console);
  if (r.fatal) std::rethrow_exception(r.fatal);
  if (r.written) {
    if (base::Status err = r.written->Commit(); !err.ok()) base::Raise(err->text);
    return;
  }
  const std::string path = fs::JoinPath(output, p.name);
  // Interrupted or failing before its last byte, the file is removed; a
  // format or frame refused once the file exists leaves it empty, as it
  // always has.
  auto file = fs::OutputFile::Create(path, 0777);
  if (!file.ok()) base::Raise(file.error().text);
  fs::OutputFile& out = file.value();
  if (encoder == Encoder::kUnsupported || r.encode_error) out.Keep();
  if (encoder == Encoder::kUnsupported) base::Raise("不支持的导出格式: " + format);
  if (r.encode_error) base::Raise(*r.encode_error);
  if (base::Status err = out.Write(r.bytes.data(), r.bytes.size()); !err.ok()) base::Raise(err->text);
  if (base::Status err = out.Commit(); !err.ok()) base::Raise(err->text);
}

// What a frame's turn shows (its progress line, the lines its decoding
// printed, its file, or the fatal condition that ends the run), committed
// strictly in index order.
void Commit(const Position& p, pipeline::Outcome<Rendered>& done, const std::string& output,
            const std::string& format, Encoder encoder) {
  if (p.unreadable) std::rethrow_exception(p.unreadable);
  if (p.frame == nullptr) {
    base::Out(base::Format("跳过空图片 %lld ......\n", static_cast<long long>(p.index)));
    return;
  }
  base::Out(base::Format("%5lld. 导出 %s (%lld x %lld) ......\n", static_cast<long long>(p.index),
                         p.name.c_str(), static_cast<long long>(p.frame->GetWidth()),
                         static_cast<long long>(p.frame->GetHeight())));
  // Out of memory outside the frame's own work: the run ends as it would inside it.
  if (!done.ok()) std::rethrow_exception(done.error);
  WriteFrame(p, std::move(*done.result), output, format, encoder);
}

// Writes a frame's file before its turn, under a name nothing had: when
// the run ends earlier the file is removed again (dropped below), and until
// its turn it counts as unfinished, so an interrupt removes it too. Where
// anything stands in the way (a file of that name, an error) the file is
// left to its turn, which writes it, or fails, as it always did.
void WriteAhead(const std::string& output, const Position& pos, Rendered& r) {
  const std::string path = fs::JoinPath(output, pos.name);
  auto file = fs::OutputFile::Create(path, 0777, fs::OutputFile::Mode::kCreateNew);
  if (!file.ok()) return;
  if (!file.value().Write(r.bytes.data(), r.bytes.size()).ok()) return;  // removed again on the way out
  file.value().Close();
  r.written = std::make_unique<fs::OutputFile>(std::move(file).value());
  r.bytes = {};
}

// The frames of a range on their way out: decoded and encoded on the pool's
// threads within the memory budget, committed in index order. With one
// thread (no workers) everything happens in order on the caller's thread as
// it always did. `position(j)` is what the range holds at its j-th index;
// `frame(j)` its frame alone, for its cost (asked under the engine's lock).
void ExportFrames(int64_t end, const std::function<Position(int64_t)>& position,
                  const std::function<const library::LibImage*(int64_t)>& frame, const std::string& output,
                  const std::string& format, Encoder encoder, const CanvasSize* canvas, bool ahead) {
  // Each frame's position is found by its worker and read by its commit.
  std::vector<Position> positions(static_cast<size_t>(end));
  pipeline::OrderedWork<Rendered> w;
  w.cost = [&](size_t j) {
    const library::LibImage* f = frame(static_cast<int64_t>(j));
    return f != nullptr ? Cost(*f, canvas) : 0;
  };
  w.produce = [&](size_t j, pipeline::Scratch& buffer) {
    Position& p = positions[j];
    try {
      p = position(static_cast<int64_t>(j));
    } catch (...) {
      p.unreadable = std::current_exception();
    }
    if (p.frame == nullptr || p.unreadable) return Rendered{};
    return Render(*p.frame, canvas, encoder, buffer);
  };
  // A finished file waits for its turn with its bytes only.
  w.held = [](const Rendered& r) { return static_cast<int64_t>(r.bytes.capacity()); };
  if (ahead)
    w.ahead = [&](size_t j, Rendered& r) {
      if (positions[j].frame != nullptr && !r.fatal && !r.encode_error) WriteAhead(output, positions[j], r);
    };
  w.drop = [&](size_t j, Rendered& r) {
    // The run ends at a frame before this one: a file written ahead goes.
    if (!r.written) return;
    (void)fs::Remove(fs::JoinPath(output, positions[j].name));
    r.written.reset();
  };
  w.commit = [&](size_t j, pipeline::Outcome<Rendered>& done) {
    Commit(positions[j], done, output, format, encoder);
  };
  pipeline::OrderedOptions o;
  // Many small frames may wait behind a large one.
  o.window = 4096;
  pipeline::RunOrdered(static_cast<size_t>(end), w, o);
}

}  // namespace

base::Status ExtractLib(const library::LibFile& lib, const std::string& gif, int64_t gifrate,
                        const std::string& framesize, const std::string& format, int64_t offset,
                        int64_t count, const std::string& naming, const std::string& output) {
  if (base::Status err = fs::MkdirAll(output); !err.ok()) return err;
  const int64_t total = lib.GetTotal();
  const int64_t range = count != 0 ? count : base::WrapSub(total, offset);
  base::Out(base::Format("文件共包含%lld帧，导出范围为: %05lld-%05lld\n", static_cast<long long>(total),
                         static_cast<long long>(offset),
                         static_cast<long long>(base::WrapSub(base::WrapAdd(offset, range), 1))));

  auto rule = parseFrameNaming(naming, count);
  if (!rule.ok()) return rule.error();
  const FrameSet* naming_rule = naming.empty() ? nullptr : &rule.value();

  std::optional<CanvasSize> canvas;
  if (framesize == "auto") canvas = calcsize(lib, offset, range, g_debug_mode);
  const CanvasSize* canvas_ptr = canvas ? &*canvas : nullptr;

  const Encoder encoder = ChooseEncoder(format);
  const int64_t end = std::max<int64_t>(0, std::min(range, total));
  auto frame = [&](int64_t j) -> const library::LibImage* {
    const library::LibImage* f = lib.GetImage(base::WrapAdd(offset, j));
    return f != nullptr && !f->Empty() ? f : nullptr;
  };
  auto position = [&](int64_t j) {
    const int64_t index = base::WrapAdd(offset, j);
    const library::LibImage* f = frame(j);
    if (f == nullptr) return Position{index, "", nullptr, nullptr};
    return Position{index, FrameFileName(index, j, format, naming_rule), f, nullptr};
  };
  ExportFrames(end, position, frame, output, format, encoder, canvas_ptr,
               /*ahead=*/naming_rule == nullptr && encoder != Encoder::kUnsupported);

  if (!gif.empty())
    return WriteGif(lib, gif, gifrate, canvas_ptr, offset, range, total, output);
  return std::nullopt;
}

}  // namespace spritedump
