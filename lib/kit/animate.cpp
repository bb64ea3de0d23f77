// The animation job: the frames on their common canvas (the placement
// spritedump uses for --framesize=auto, in true colour), one animation frame
// per frame with pixels; with layers each frame is drawn from the libraries
// together. With a layout there is one animation per direction, written
// into the folder OUT/ as NAME.png, NAME.webp or NAME.gif. A file's
// extension is its format, and "-" writes the one animation to standard
// output; names are taken as given, never changed.
#include "kit/animate.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/format.h"
#include "codec/encode.h"
#include "codec/gif.h"
#include "codec/webp.h"
#include "compose/compose.h"
#include "kit/paths.h"
#include "library/limits.h"
#include "zuncolor/palette.h"

namespace kit {
namespace {

// Whether `path` asks for a folder: it ends in a slash or a backslash, or
// is an existing folder.
bool NamesFolder(const std::string& path, const Output& out) {
  return !path.empty() && (path.back() == '/' || path.back() == '\\' || out.IsFolder(path));
}

// Where the animation goes and in which format, decided before any work:
// by the name's extension (any case), or by --format for standard output
// and for a folder of one animation per direction. The reason, when OUT
// cannot be what was asked.
struct Target {
  std::string format;
  bool to_stdout = false, folder = false;
};

base::Result<Target> TargetOf(const AnimOptions& o, const Output& out) {
  const std::string chosen = o.format.empty() ? "apng" : o.format;
  if (o.output == "-") {
    if (o.frames.Grouped())
      return base::Error{"-o - writes one animation; --action, --naming and --preset make one per direction, "
                         "into a folder (-o DIR/)"};
    if (o.stdout_taken) return base::Error{"-o - and --json both write to standard output: give -o a file name"};
    if (o.stdout_is_terminal)
      return base::Error{"standard output is a terminal: -o - is for a pipe or a redirect (> walk.png)"};
    return Target{chosen, true, false};
  }
  if (o.frames.Grouped()) {
    if (!NamesFolder(o.output, out))
      return base::Error{"--action, --naming and --preset make one animation per direction, into a folder: -o " +
                         o.output + "/ (with its slash) names it"};
    return Target{chosen, false, true};
  }
  if (NamesFolder(o.output, out))
    return base::Error{"-o " + o.output + " is a folder; it names the animation's file (.png, .webp or .gif)"};
  const std::string lower = base::AsciiLower(BaseName(o.output));
  const size_t dot = lower.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : lower.substr(dot);
  const std::string format = ext == ".png" || ext == ".apng" ? "apng" : ext == ".webp" ? "webp" : ext == ".gif" ? "gif" : "";
  if (format.empty())
    return base::Error{"-o " + o.output + ": the name's extension chooses the format: .png or .apng (animated PNG), "
                       ".webp or .gif"};
  if (!o.format.empty() && o.format != format)
    return base::Error{"-o " + o.output + " names " + format + " but --format is " + o.format};
  return Target{format, false, false};
}

const char* Extension(const std::string& format) {
  return format == "webp" ? ".webp" : format == "gif" ? ".gif" : ".png";
}

// One of the three encoders behind one face: frames of the whole canvas
// in, one file out.
class Writer {
 public:
  // `path` empty: to standard output.
  Writer(Output& out, std::string format, std::string path, int alpha_threshold)
      : out_(out), format_(std::move(format)), path_(std::move(path)), alpha_threshold_(alpha_threshold) {}

  base::Status Begin(int64_t w, int64_t h, size_t frames) {
    w_ = w, h_ = h;
    if (format_ == "apng") return apng_.Begin(static_cast<size_t>(w), static_cast<size_t>(h),
                                              static_cast<uint32_t>(frames), memory_);
    if (format_ == "webp") return webp_.Begin(w, h);
    if (path_.empty()) {
      gif_ = std::make_unique<codec::GifWriter>(memory_);
      return gif_->Begin(w, h, static_cast<int64_t>(frames));
    }
    auto file = out_.Create(path_);
    if (!file.ok()) return file.error();
    file_ = std::move(file).value();
    gif_ = std::make_unique<codec::GifWriter>(*file_);
    return gif_->Begin(w, h, static_cast<int64_t>(frames));
  }

  // The next frame, shown for `delay` (APNG: that fraction of a second;
  // WebP: in whole milliseconds; GIF: `gif_cs` hundredths).
  base::Status Add(const std::vector<uint8_t>& canvas, const sheet::Delay& delay, uint32_t gif_cs) {
    if (format_ == "apng") return apng_.Add(canvas.data(), delay.num, delay.den);
    if (format_ == "webp") return webp_.Add(canvas.data(), static_cast<uint32_t>(delay.Ms()));
    // On the game palette: a pixel whose alpha is below the threshold is
    // the transparent entry 0, any other is its colour matched as
    // spritedump matches an opaque pixel, so that both programs' GIFs agree
    // on opaque frames. A GIF has one transparent colour and no partial
    // alpha; the threshold says where a soft edge is cut.
    const image::Palette& palette = zuncolor::GamePalette();
    image::Paletted frame({0, 0, w_, h_}, &palette);
    uint8_t* out = frame.MutableRow(0);
    const uint8_t* p = canvas.data();
    uint32_t last = 0;
    uint8_t last_index = 0;  // all-zero pixels are the transparent entry 0
    for (size_t i = 0, n = static_cast<size_t>(w_ * h_); i < n; ++i, p += 4) {
      uint32_t v;
      std::memcpy(&v, p, 4);
      if (v != last)
        last = v, last_index = p[3] < alpha_threshold_ ? 0 : palette.Index8(p[0], p[1], p[2], 0xFF);
      out[i] = last_index;
    }
    // Disposal 2: each frame is drawn on a cleared screen, so that the
    // transparent parts of one frame never show the one before.
    return gif_->AddFrame(frame, gif_cs, 2, 0);
  }

  // After End: the frames the file holds (WebP merges repeated ones).
  int64_t Stored(int64_t added) const { return format_ == "webp" ? webp_.frames_stored() : added; }

  // Finishes the file and returns the bytes written.
  base::Result<uint64_t> End() {
    if (format_ == "gif") {
      if (base::Status st = gif_->End(); !st.ok()) return st.error();
      if (file_ != nullptr) {
        if (base::Status st = file_->Commit(); !st.ok()) return st.error();
        return file_->size();
      }
    } else if (base::Status st = format_ == "apng" ? apng_.End() : webp_.End(memory_); !st.ok()) {
      return st.error();
    }
    base::Status w = out_.WriteFile(path_.empty() ? "-" : path_, bytes_.data(), bytes_.size());
    if (!w.ok()) return w.error();
    return static_cast<uint64_t>(bytes_.size());
  }

  // A run that cannot finish leaves no file: the GIF is written as it goes,
  // and a cut one would still play, as a shorter animation. Uncommitted, it
  // goes with its OutputFile.
  void Discard() {
    gif_.reset();
    file_.reset();
  }

 private:
  Output& out_;
  std::string format_, path_;
  int alpha_threshold_ = 128;
  int64_t w_ = 0, h_ = 0;
  // APNG and WebP (and a GIF to standard output) are made in memory whole,
  // and written at the end.
  std::vector<uint8_t> bytes_;
  base::MemorySink memory_{bytes_};
  codec::ApngEncoder apng_;
  codec::WebpAnimEncoder webp_;
  std::unique_ptr<OutFile> file_;
  std::unique_ptr<codec::GifWriter> gif_;
};

// "50 ms", or the fraction a whole number of milliseconds does not make: "1/12 s".
std::string DelayText(const std::string& format, const sheet::Delay& d, uint32_t gif_cs) {
  if (format == "gif") return base::Format("%u ms", gif_cs * 10);
  if (format == "webp" || (uint64_t{1000} * d.num) % d.den == 0)
    return base::Format("%lld ms", static_cast<long long>(d.Ms()));
  return base::Format("%u/%u s", d.num, d.den);
}

JobResult Make(const AnimOptions& o, Reporter& reporter, Output& out) {
  JobResult job;
  Json& result = job.document;
  const auto end = [&job](int s) {
    job.status = s;
    return std::move(job);
  };
  int status = kOk;
  auto opened = OpenAnimations(o.library, o.frames, o.frames.placeholders, "to animate", reporter, status);
  if (!opened.ok()) return end(status);
  auto target = TargetOf(o, out);
  if (!target.ok()) {
    reporter.Problem(target.error().text);
    return end(kUsage);
  }
  const std::string& format = target.value().format;
  const bool folder = target.value().folder, to_stdout = target.value().to_stdout;
  const OpenedAnimations& lib = opened.value();
  const std::vector<Animation>& animations = lib.animations;
  if (!to_stdout) {
    const base::Status st = folder ? out.MakeFolders(o.output) : out.MakeParentFolders(o.output);
    if (!st.ok()) {
      reporter.Problem(st.error().text);
      return end(kDamaged);
    }
  }
  result["animations"] = Json::array();
  result["files"] = Json::array();
  // The bar counts every frame twice: measured, then drawn.
  int64_t steps = 0, done = 0;
  for (const Animation& a : animations) steps += 2 * static_cast<int64_t>(a.frames.size());
  reporter.Start(to_stdout ? "standard output" : folder ? o.output : BaseName(o.output), steps);

  bool failed = false;
  for (const Animation& a : animations) {
    const std::string path = folder ? Join(o.output, a.name + Extension(format)) : o.output;
    const std::string shown = to_stdout ? "standard output" : path;
    const sheet::Delay delay = DelayOf(a, o.rate.text, o.rate.given);
    // A GIF counts in hundredths of a second, at most 65535 of them: the
    // nearest it holds, at least one, and the summary says what it holds.
    const uint32_t gif_cs = std::clamp<uint32_t>(
        (static_cast<uint32_t>(std::min<int64_t>(delay.Ms(), 1 << 30)) + 5) / 10, 1, 65535);

    std::vector<DrawnFrame> all;
    for (const AnimFrame& f : a.frames) all.push_back(lib.Drawn(f.index));
    // Only frames that decode make the canvas: a damaged record's sizes and
    // offsets are not to be believed. A first pass finds them (and reports
    // the others); the second places them.
    std::vector<DrawnFrame> drawn;
    FrameProblems problems(reporter);
    const int64_t damaged = compose::DecodeInOrder(all, problems, [&](size_t k, const DrawnFrame&, const uint8_t*) {
      drawn.push_back(all[k]);
      reporter.Step(++done);
      StopIfCancelled(reporter);
    });
    done += 2 * static_cast<int64_t>(all.size() - drawn.size());
    if (damaged > 0) failed = true;
    if (drawn.empty()) {
      reporter.Problem(shown + ": no frame could be decoded");
      failed = true;
      continue;
    }
    // The canvas spans every frame at its offset, and the anchor point.
    // Offsets far apart make a canvas far larger than the frames; one that
    // would take gigabytes is refused rather than attempted.
    const compose::Canvas canvas = compose::CanvasOf(drawn);
    if (auto f = compose::Refused(canvas, library::Limits{})) {
      reporter.Problem(shown + ": " + f->Text(library::Wording::kEnglish));
      failed = true;
      continue;
    }
    Writer writer(out, format, to_stdout ? std::string() : path, o.alpha_threshold);
    if (base::Status st = writer.Begin(canvas.W, canvas.H, drawn.size()); !st.ok()) {
      reporter.Problem(shown + ": " + st.error().text);
      failed = true;
      continue;
    }
    std::vector<uint8_t> pixels(static_cast<size_t>(canvas.W * canvas.H) * 4);
    std::string error;
    int64_t added = 0;
    compose::DecodeInOrder(
        drawn, problems, [&](size_t, const DrawnFrame& f, const uint8_t* rgba) {
          if (!error.empty()) return;
          // Frames are drawn only inside the canvas, whatever happens.
          const int64_t x = canvas.X(f.offset_x), y0 = canvas.Y(f.offset_y);
          if (x < 0 || y0 < 0 || x + f.width > canvas.W || y0 + f.height > canvas.H) return;
          std::fill(pixels.begin(), pixels.end(), 0);
          const size_t w = static_cast<size_t>(f.width), stride = static_cast<size_t>(canvas.W) * 4;
          uint8_t* at = pixels.data() + static_cast<size_t>(y0) * stride + static_cast<size_t>(x) * 4;
          for (int64_t y = 0; y < f.height; ++y)
            std::memcpy(at + static_cast<size_t>(y) * stride, rgba + static_cast<size_t>(y) * w * 4, w * 4);
          if (base::Status st = writer.Add(pixels, delay, gif_cs); !st.ok()) error = st.error().text;
          ++added;
          reporter.Step(++done);
          StopIfCancelled(reporter);
        });
    if (error.empty() && added == 0) error = "no frame could be decoded";
    base::Result<uint64_t> written = error.empty() ? writer.End() : base::Result<uint64_t>(base::Error{error});
    if (!written.ok()) {
      writer.Discard();
      reporter.Problem(shown + ": " + written.error().text);
      failed = true;
      continue;
    }
    const int64_t stored = writer.Stored(added);
    const std::string merged =
        stored != added ? base::Format(" (%lld in the file: repeated frames merged into longer ones)",
                                       static_cast<long long>(stored))
                        : std::string();
    Json made = Json::object();
    made["path"] = to_stdout ? "-" : path;
    made["format"] = format;
    made["frames"] = added;
    made["frames_in_file"] = stored;
    made["width"] = canvas.W;
    made["height"] = canvas.H;
    made["delay"] = DelayText(format, delay, gif_cs);
    made["bytes"] = written.value();
    result["animations"].push_back(std::move(made));
    if (!to_stdout) result["files"].push_back(FileJson(out, path));
    reporter.Info(base::Format("%s: %lld frames of %lldx%lld, %s each%s, %llu bytes written", shown.c_str(),
                              static_cast<long long>(added), static_cast<long long>(canvas.W),
                              static_cast<long long>(canvas.H), DelayText(format, delay, gif_cs).c_str(),
                              merged.c_str(), static_cast<unsigned long long>(written.value())));
  }
  reporter.Finish();
  return end(failed ? kDamaged : kOk);
}

}  // namespace

JobResult Animate(const AnimOptions& o, Reporter& reporter, Output& out) {
  return Cancellable(reporter, out, [&] { return Make(o, reporter, out); });
}

}  // namespace kit
