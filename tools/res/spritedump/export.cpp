#include "export.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "base/arith.h"
#include "base/console.h"
#include "base/fatal.h"
#include "base/format.h"
#include "canvas.h"
#include "codec/encode.h"
#include "fs/fs.h"
#include "gif_step.h"
#include "naming.h"
#include "pipeline/pipeline.h"
#include "zuncolor/zuncolor.h"

namespace spritedump {

bool g_debug_mode = false;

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
};

Rendered Render(const resource::LibImage& frame, const CanvasSize* canvas, Encoder encoder) {
  Rendered r;
  base::ConsoleCapture capture;
  try {
    const std::unique_ptr<image::Image> own = frame.GetImage();
    // On the canvas the frame is read in place; nothing of the margins is built.
    std::optional<PlacedFrame> placed;
    if (canvas != nullptr) placed.emplace(*own, frame.GetOffsetX(), frame.GetOffsetY(), *canvas);
    const image::Image& img = placed ? static_cast<const image::Image&>(*placed) : *own;
    base::Status err;
    switch (encoder) {
      case Encoder::kPNG:
        err = codec::EncodePNG(img, r.bytes);
        break;
      case Encoder::kJPG:
        err = codec::EncodeJPEG(img, kJpegQuality, r.bytes);
        break;
      case Encoder::kBMP:
        err = codec::EncodeBMP(img, r.bytes);
        break;
      case Encoder::kUnsupported:
        break;  // reported once the file exists
    }
    if (!err.ok()) r.encode_error = std::move(err->text);
  } catch (...) {
    r.fatal = std::current_exception();
  }
  r.console = capture.Take();
  return r;
}

struct Position {
  int64_t index;
  std::string name;                       // empty for a skipped index
  const resource::LibImage* frame;      // null for a skipped index
};

// Memory a frame's work needs, roughly: its decoded pixels, the canvas and
// the encoder's buffers (at most 8 bytes a pixel, for 16-bit RGBA PNG). It
// bounds what the frames in flight hold together, however large a file
// says its frames are.
int64_t Cost(const resource::LibImage& frame, const CanvasSize* canvas) {
  const int64_t own = std::max<int64_t>(frame.GetWidth(), 0) * std::max<int64_t>(frame.GetHeight(), 0);
  const int64_t on_canvas = canvas != nullptr ? canvas->W * canvas->H * 12 : 0;
  return own * 12 + on_canvas;
}

void WriteFrame(const Position& p, Rendered r, const std::string& output, const std::string& format,
                Encoder encoder) {
  base::Replay(r.console);
  if (r.fatal) std::rethrow_exception(r.fatal);
  const std::string path = fs::JoinPath(output, p.name);
  auto file = fs::File::Create(path, 0777);
  if (!file.ok()) base::Raise(file.error().text);
  if (encoder == Encoder::kUnsupported) base::Raise("不支持的导出格式: " + format);
  if (r.encode_error) base::Raise(*r.encode_error);
  if (base::Status err = file.value().Write(r.bytes.data(), r.bytes.size()); !err.ok()) base::Raise(err->text);
}

}  // namespace

base::Status ExtractLib(const resource::LibFile& lib, const std::string& gif, int64_t gifrate,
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
  pipeline::OrderedQueue<Position, Rendered> queue(pipeline::WorkerPool::Shared().threads() * 2);
  int64_t next = 0;
  while (next < end || !queue.Empty()) {
    while (next < end && queue.HasRoom()) {
      const int64_t index = base::WrapAdd(offset, next);
      const resource::LibImage* frame = lib.GetImage(index);
      if (frame == nullptr || frame->Empty()) {
        queue.Push({index, "", nullptr});
      } else {
        const int64_t cost = Cost(*frame, canvas_ptr);
        if (!queue.HasRoomFor(cost)) break;
        queue.Push({index, FrameFileName(index, next, format, naming_rule), frame},
                   [frame, canvas_ptr, encoder] { return Render(*frame, canvas_ptr, encoder); }, cost);
      }
      ++next;
    }
    auto slot = queue.Pop();
    const Position& p = slot.item;
    if (p.frame == nullptr) {
      base::Out(base::Format("跳过空图片 %lld ......\n", static_cast<long long>(p.index)));
      continue;
    }
    base::Out(base::Format("%5lld. 导出 %s (%lld x %lld) ......\n", static_cast<long long>(p.index),
                           p.name.c_str(), static_cast<long long>(p.frame->GetWidth()),
                           static_cast<long long>(p.frame->GetHeight())));
    WriteFrame(p, slot.result->get(), output, format, encoder);
  }

  if (!gif.empty())
    return WriteGif(lib, gif, gifrate, canvas_ptr, offset, range, total, output);
  return std::nullopt;
}

}  // namespace spritedump
