#include "export.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <exception>
#include <functional>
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
#include "library/decode.h"
#include "library/limits.h"
#include "zuncolor/zuncolor.h"

namespace spritedump {

bool g_debug_mode = false;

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

Rendered Render(const library::LibImage& frame, const CanvasSize* canvas, Encoder encoder) {
  Rendered r;
  base::ConsoleCapture capture;
  try {
    const std::unique_ptr<image::Image> own = FrameImage(frame);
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
  int64_t index;
  std::string name;                       // empty for a skipped index
  const library::LibImage* frame;      // null for a skipped index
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

// The frames of a range on their way out. Every thread of the pool runs
// the same loop: take the next index of the range, decode and encode its
// frame, and leave the result in its slot. What the user sees of a frame
// (its progress line, the lines its decoding printed, its file, or the fatal
// condition that ends the run) is committed strictly in index order, one
// frame at a time, by whichever thread holds the commit: the one that
// finishes the next frame in order commits it, and every later one already
// done. No frame waits for a particular thread to wake up, and with one
// thread (no workers: the loop runs on the caller) everything happens in
// order on the caller's thread as it always did.
class FrameCommits {
 public:
  // `position(j)` is what the range holds at its j-th index; `cost` the
  // memory a frame's work needs.
  using PositionFn = std::function<Position(int64_t)>;
  using CostFn = std::function<int64_t(const library::LibImage&)>;

  // `ahead`: files may be written before their turn (their names are all
  // different, and there are workers to write them).
  FrameCommits(int64_t end, PositionFn position, CostFn cost, const std::string& output,
               const std::string& format, Encoder encoder, const CanvasSize* canvas, bool ahead)
      : end_(end), position_(std::move(position)), cost_(std::move(cost)), output_(output), format_(format),
        encoder_(encoder), canvas_(canvas), ahead_(ahead && pipeline::WorkerPool::Shared().threads() > 1) {}

  // Runs the range to its end, or to the fatal condition that ends it,
  // which is raised here.
  void Run() {
    pipeline::WorkerPool& pool = pipeline::WorkerPool::Shared();
    const size_t runners = pool.threads();
    {
      std::lock_guard<std::mutex> lock(mu_);
      running_ = runners;
    }
    for (size_t i = 0; i < runners; ++i)
      pool.Submit([this] {
        Loop();
        std::lock_guard<std::mutex> lock(mu_);
        if (--running_ == 0) done_.notify_all();
      });
    std::unique_lock<std::mutex> lock(mu_);
    done_.wait(lock, [this] { return running_ == 0; });
    if (failed_) {
      // The run ends at a frame before these: the files written ahead go.
      for (Slot& slot : slots_)
        if (slot.result.written) {
          (void)fs::Remove(fs::JoinPath(output_, slot.pos.name));
          slot.result.written.reset();
        }
      std::rethrow_exception(failed_);
    }
  }

 private:
  // What the decoded frames in flight may need together (one is always let
  // through), and what finished files may hold while they wait their turn.
  static constexpr int64_t kDecodeBudget = int64_t{1} << 30;
  static constexpr int64_t kWaitingBudget = int64_t{16} << 20;
  static constexpr size_t kWaitingSlots = 4096;

  struct Slot {
    Position pos;
    Rendered result;
    std::exception_ptr unreadable;  // asking the library for the index failed
    bool ready = false;
  };

  void Loop() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      Wait(lock, [this] {
        return failed_ || next_ >= end_ || (slots_.size() < kWaitingSlots && waiting_bytes_ < kWaitingBudget);
      });
      if (failed_ || next_ >= end_) return;
      const int64_t j = next_++;
      slots_.push_back(Slot{});
      std::exception_ptr fatal;
      Position pos;
      try {
        pos = position_(j);
      } catch (...) {
        fatal = std::current_exception();
      }
      Slot& slot = slots_[static_cast<size_t>(j - base_)];
      slot.pos = pos;
      if (fatal || pos.frame == nullptr) {
        slot.unreadable = fatal;
        slot.ready = true;
        CommitReady(lock);
        continue;
      }
      const int64_t cost = cost_(*pos.frame);
      Wait(lock, [&] { return failed_ || decoding_ == 0 || decoding_cost_ + cost <= kDecodeBudget; });
      ++decoding_;
      decoding_cost_ += cost;
      lock.unlock();
      Rendered r;
      try {
        r = Render(*pos.frame, canvas_, encoder_);
        if (ahead_ && !r.fatal && !r.encode_error) WriteAhead(pos, r);
      } catch (...) {
        r.fatal = std::current_exception();
      }
      lock.lock();
      --decoding_;
      decoding_cost_ -= cost;
      waiting_bytes_ += static_cast<int64_t>(r.bytes.capacity());
      Slot& done = slots_[static_cast<size_t>(j - base_)];
      done.result = std::move(r);
      done.ready = true;
      CommitReady(lock);
      Wake();
    }
  }

  // Waits for room; only then do the threads that free some wake anyone.
  template <class Pred>
  void Wait(std::unique_lock<std::mutex>& lock, Pred ready) {
    if (ready()) return;
    ++waiters_;
    room_.wait(lock, ready);
    --waiters_;
  }
  void Wake() {
    if (waiters_ > 0) room_.notify_all();
  }

  // Writes a frame's file before its turn, under a name nothing had: when
  // the run ends earlier the file is removed again, and until its turn it
  // counts as unfinished, so an interrupt removes it too. Where anything
  // stands in the way (a file of that name, an error) the file is left to
  // its turn, which writes it, or fails, as it always did.
  void WriteAhead(const Position& pos, Rendered& r) {
    if (failed_seen_.load(std::memory_order_relaxed)) return;
    const std::string path = fs::JoinPath(output_, pos.name);
    auto file = fs::OutputFile::Create(path, 0777, fs::OutputFile::Mode::kCreateNew);
    if (!file.ok()) return;
    if (!file.value().Write(r.bytes.data(), r.bytes.size()).ok()) return;  // removed again on the way out
    file.value().Close();
    r.written = std::make_unique<fs::OutputFile>(std::move(file).value());
    r.bytes = {};
  }

  // Commits the frames at the front that are done, unless another thread
  // is committing already (it takes these too).
  void CommitReady(std::unique_lock<std::mutex>& lock) {
    if (committing_) return;
    committing_ = true;
    while (!failed_ && !slots_.empty() && slots_.front().ready) {
      Slot slot = std::move(slots_.front());
      slots_.pop_front();
      ++base_;
      lock.unlock();
      const int64_t bytes = static_cast<int64_t>(slot.result.bytes.capacity());
      std::exception_ptr fatal;
      try {
        Commit(slot);
      } catch (...) {
        fatal = std::current_exception();
      }
      slot = {};  // the file's bytes go before the lock is taken again
      lock.lock();
      waiting_bytes_ -= bytes;
      if (fatal) {
        failed_ = fatal;
        failed_seen_.store(true, std::memory_order_relaxed);
      }
    }
    committing_ = false;
    Wake();
  }

  void Commit(Slot& slot) {
    const Position& p = slot.pos;
    if (slot.unreadable) std::rethrow_exception(slot.unreadable);
    if (p.frame == nullptr) {
      base::Out(base::Format("跳过空图片 %lld ......\n", static_cast<long long>(p.index)));
      return;
    }
    base::Out(base::Format("%5lld. 导出 %s (%lld x %lld) ......\n", static_cast<long long>(p.index),
                           p.name.c_str(), static_cast<long long>(p.frame->GetWidth()),
                           static_cast<long long>(p.frame->GetHeight())));
    WriteFrame(p, std::move(slot.result), output_, format_, encoder_);
  }

  const int64_t end_;
  const PositionFn position_;
  const CostFn cost_;
  const std::string& output_;
  const std::string& format_;
  const Encoder encoder_;
  const CanvasSize* canvas_;
  const bool ahead_;
  std::atomic<bool> failed_seen_{false};  // failed_, for a look without the lock

  std::mutex mu_;
  std::condition_variable room_, done_;
  size_t waiters_ = 0;  // threads waiting for room
  std::deque<Slot> slots_;  // taken, not yet committed; the front is index base_ of the range
  int64_t next_ = 0, base_ = 0;
  size_t decoding_ = 0, running_ = 0;
  int64_t decoding_cost_ = 0, waiting_bytes_ = 0;
  bool committing_ = false;
  std::exception_ptr failed_;  // the fatal condition that ended the run
};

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
  FrameCommits(
      end,
      [&](int64_t j) {
        const int64_t index = base::WrapAdd(offset, j);
        const library::LibImage* frame = lib.GetImage(index);
        if (frame == nullptr || frame->Empty()) return Position{index, "", nullptr};
        return Position{index, FrameFileName(index, j, format, naming_rule), frame};
      },
      [canvas_ptr](const library::LibImage& frame) { return Cost(frame, canvas_ptr); }, output, format, encoder,
      canvas_ptr, /*ahead=*/naming_rule == nullptr && encoder != Encoder::kUnsupported)
      .Run();

  if (!gif.empty())
    return WriteGif(lib, gif, gifrate, canvas_ptr, offset, range, total, output);
  return std::nullopt;
}

}  // namespace spritedump
