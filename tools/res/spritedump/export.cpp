#include "export.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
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

// The frames of a range on their way out. Each frame is decoded and encoded
// on a worker; what the user sees of it (its progress line, the lines its
// decoding printed, its file, or the fatal condition it ends the run with)
// is committed strictly in index order, one frame at a time, by whichever
// thread holds the commit: the worker that finishes the next frame in order
// commits it, and every later one already done, itself. So no frame waits
// for another thread to wake up and write it, and with one thread (jobs run
// inside Submit) everything happens in order on the caller's thread.
class FrameCommits {
 public:
  struct Job {
    Position pos;
    int64_t cost = 0;
  };

  FrameCommits(const std::string& output, const std::string& format, Encoder encoder, const CanvasSize* canvas)
      : output_(output), format_(format), encoder_(encoder), canvas_(canvas),
        pool_(pipeline::WorkerPool::Shared()), window_(pool_.threads() * 2) {}

  // Work still running refers to this object.
  ~FrameCommits() { WaitForJobs(); }

  // Queues one index of the range: a frame to export, or a skipped index
  // (pos.frame null). Waits while the frames in flight fill the window or
  // the memory budget. False once the run has failed.
  bool Add(Position pos, int64_t cost) {
    std::unique_lock<std::mutex> lock(mu_);
    const bool work = pos.frame != nullptr;
    room_.wait(lock, [&] {
      if (failed_) return true;
      if (slots_.size() >= window_ + 4096) return false;
      return !work || inflight_ == 0 || (inflight_ < window_ && inflight_cost_ + cost <= kBudget);
    });
    if (failed_) return false;
    slots_.push_back(Slot{std::move(pos), {}, !work, cost});
    if (!work) {
      CommitReady(lock);
      return !failed_;
    }
    ++inflight_;
    ++running_;
    inflight_cost_ += cost;
    const uint64_t seq = base_ + slots_.size() - 1;
    const resource::LibImage* frame = slots_.back().pos.frame;
    lock.unlock();
    pool_.Submit([this, seq, frame] {
      Rendered r;
      try {
        r = Render(*frame, canvas_, encoder_);
      } catch (...) {
        r.fatal = std::current_exception();
      }
      Finish(seq, std::move(r));
    });
    return true;
  }

  // Waits until every queued index is committed, or the run has failed;
  // then raises the fatal condition that ended it, if one did.
  void Close() {
    WaitForJobs();
    std::unique_lock<std::mutex> lock(mu_);
    CommitReady(lock);
    if (failed_) std::rethrow_exception(failed_);
  }

 private:
  static constexpr int64_t kBudget = int64_t{1} << 30;

  struct Slot {
    Position pos;
    Rendered result;
    bool ready = false;
    int64_t cost = 0;
  };

  void Finish(uint64_t seq, Rendered r) {
    std::unique_lock<std::mutex> lock(mu_);
    Slot& slot = slots_[seq - base_];
    slot.result = std::move(r);
    slot.ready = true;
    CommitReady(lock);
    if (--running_ == 0) idle_.notify_all();
  }

  // Commits the frames at the front that are done, unless another thread
  // is committing already (it will take these too).
  void CommitReady(std::unique_lock<std::mutex>& lock) {
    if (committing_) return;
    committing_ = true;
    while (!failed_ && !slots_.empty() && slots_.front().ready) {
      Slot slot = std::move(slots_.front());
      slots_.pop_front();
      ++base_;
      lock.unlock();
      std::exception_ptr fatal;
      try {
        Commit(slot);
      } catch (...) {
        fatal = std::current_exception();
      }
      slot.result = {};  // the file's bytes go before the lock is taken again
      lock.lock();
      if (slot.pos.frame != nullptr) {
        --inflight_;
        inflight_cost_ -= slot.cost;
      }
      if (fatal) failed_ = fatal;
      room_.notify_one();
    }
    committing_ = false;
  }

  void Commit(Slot& slot) {
    const Position& p = slot.pos;
    if (p.frame == nullptr) {
      base::Out(base::Format("跳过空图片 %lld ......\n", static_cast<long long>(p.index)));
      return;
    }
    base::Out(base::Format("%5lld. 导出 %s (%lld x %lld) ......\n", static_cast<long long>(p.index),
                           p.name.c_str(), static_cast<long long>(p.frame->GetWidth()),
                           static_cast<long long>(p.frame->GetHeight())));
    WriteFrame(p, std::move(slot.result), output_, format_, encoder_);
  }

  void WaitForJobs() {
    std::unique_lock<std::mutex> lock(mu_);
    idle_.wait(lock, [this] { return running_ == 0 && !committing_; });
  }

  const std::string& output_;
  const std::string& format_;
  const Encoder encoder_;
  const CanvasSize* canvas_;
  pipeline::WorkerPool& pool_;
  const size_t window_;

  std::mutex mu_;
  std::condition_variable room_, idle_;
  std::deque<Slot> slots_;  // not yet committed; the front has number base_
  uint64_t base_ = 0;
  size_t inflight_ = 0, running_ = 0;
  int64_t inflight_cost_ = 0;
  bool committing_ = false;
  std::exception_ptr failed_;  // the fatal condition that ended the run
};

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
  {
    FrameCommits commits(output, format, encoder, canvas_ptr);
    for (int64_t next = 0; next < end; ++next) {
      const int64_t index = base::WrapAdd(offset, next);
      const resource::LibImage* frame = lib.GetImage(index);
      const bool skip = frame == nullptr || frame->Empty();
      Position pos{index, skip ? "" : FrameFileName(index, next, format, naming_rule), skip ? nullptr : frame};
      if (!commits.Add(std::move(pos), skip ? 0 : Cost(*frame, canvas_ptr))) break;
    }
    commits.Close();
  }

  if (!gif.empty())
    return WriteGif(lib, gif, gifrate, canvas_ptr, offset, range, total, output);
  return std::nullopt;
}

}  // namespace spritedump
