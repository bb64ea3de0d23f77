// `spritekit anim LIB [--range A-B | --action NAME | --naming RULE] [--fps N]
// [--format apng|webp|gif] -o OUT`: the frames on their common canvas (the
// placement spritedump uses for --framesize=auto, in true colour), one
// animation frame per frame with pixels. With --action or --naming there is
// one animation per direction, written into the folder OUT as NAME.png,
// NAME.webp or NAME.gif.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "animations.h"
#include "base/format.h"
#include "codec/encode.h"
#include "codec/gif.h"
#include "codec/webp.h"
#include "command.h"
#include "decoded.h"
#include "files.h"
#include "libraries.h"
#include "fs/fs.h"
#include "library/limits.h"
#include "sequence/canvas.h"
#include "zuncolor/palette.h"

namespace spritekit {
namespace {


struct AnimOptions {
  std::string library;
  std::string output;
  std::string format;  // empty: from OUT's extension, else apng
  double fps = 10;
  bool fps_given = false;
  AnimationOptions frames;
};

std::string FormatFor(const AnimOptions& o) {
  if (!o.format.empty()) return o.format;
  const std::string lower = base::AsciiLower(o.output);
  if (lower.ends_with(".webp")) return "webp";
  if (lower.ends_with(".gif")) return "gif";
  return "apng";
}

const char* Extension(const std::string& format) {
  return format == "webp" ? ".webp" : format == "gif" ? ".gif" : ".png";
}

// One of the three encoders behind one face: frames of the whole canvas
// in, one file out.
class Writer {
 public:
  Writer(std::string format, std::string path) : format_(std::move(format)), path_(std::move(path)) {}

  base::Status Begin(int64_t w, int64_t h, size_t frames) {
    w_ = w, h_ = h;
    if (format_ == "apng") return apng_.Begin(static_cast<size_t>(w), static_cast<size_t>(h),
                                              static_cast<uint32_t>(frames), memory_);
    if (format_ == "webp") return webp_.Begin(w, h);
    auto file = fs::OutputFile::Create(path_, 0666, fs::OutputFile::Mode::kReplace);
    if (!file.ok()) return file.error();
    file_ = std::make_unique<fs::OutputFile>(std::move(file).value());
    gif_ = std::make_unique<codec::GifWriter>(*file_);
    return gif_->Begin(w, h, static_cast<int64_t>(frames));
  }

  base::Status Add(const std::vector<uint8_t>& canvas, uint32_t delay_ms) {
    if (format_ == "apng") return apng_.Add(canvas.data(), delay_ms);
    if (format_ == "webp") return webp_.Add(canvas.data(), delay_ms);
    // On the game palette, each pixel's bytes matched as spritedump matches
    // a Crystal pixel's, so that both programs' GIFs agree.
    const image::Palette& palette = zuncolor::GamePalette();
    image::Paletted frame({0, 0, w_, h_}, &palette);
    uint8_t* out = frame.MutableRow(0);
    const uint8_t* p = canvas.data();
    uint32_t last = 0;
    uint8_t last_index = 0;  // all-zero pixels are the transparent entry 0
    for (size_t i = 0, n = static_cast<size_t>(w_ * h_); i < n; ++i, p += 4) {
      uint32_t v;
      std::memcpy(&v, p, 4);
      if (v != last) last = v, last_index = palette.Index8(p[0], p[1], p[2], p[3]);
      out[i] = last_index;
    }
    // Disposal 2: each frame is drawn on a cleared screen, so that the
    // transparent parts of one frame never show the one before.
    return gif_->AddFrame(frame, delay_ms / 10, 2, 0);
  }

  // Finishes the file and returns the bytes written.
  base::Result<uint64_t> End() {
    if (format_ == "gif") {
      if (base::Status st = gif_->End(); !st.ok()) return st.error();
      if (base::Status st = file_->Commit(); !st.ok()) return st.error();
      return file_->size();
    }
    base::Status st = format_ == "apng" ? apng_.End() : webp_.End(memory_);
    if (!st.ok()) return st.error();
    if (base::Status w = WriteWholeFile(path_, bytes_.data(), bytes_.size()); !w.ok()) return w.error();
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
  std::string format_, path_;
  int64_t w_ = 0, h_ = 0;
  // APNG and WebP are made in memory whole, and written at the end.
  std::vector<uint8_t> bytes_;
  base::MemorySink memory_{bytes_};
  codec::ApngEncoder apng_;
  codec::WebpAnimEncoder webp_;
  std::unique_ptr<fs::OutputFile> file_;
  std::unique_ptr<codec::GifWriter> gif_;
};

int RunAnim(const AnimOptions& o, const Global& g) {
  Console console(!g.quiet);
  int status = kExitOk;
  auto opened = OpenAnimations(o.library, o.frames, "to animate", console, status);
  if (!opened.ok()) return status;
  const library::Opened& lib = opened.value().lib;
  const std::vector<Animation>& animations = opened.value().animations;
  const std::string format = FormatFor(o);
  const bool folder = !o.frames.action.empty() || !o.frames.naming.empty();
  {
    const base::Status st = folder ? MakeDirectories(o.output) : MakeParentDirectories(o.output);
    if (!st.ok()) {
      console.Problem(st.error().text);
      return kExitDamaged;
    }
  }

  bool failed = false;
  for (const Animation& a : animations) {
    const std::string path = folder ? Join(o.output, a.name + Extension(format)) : o.output;
    uint32_t delay = static_cast<uint32_t>(
        a.interval_ms > 0 && !o.fps_given ? a.interval_ms : std::lround(1000.0 / o.fps));
    // A GIF counts in hundredths of a second, at most 65535 of them: the
    // nearest it holds, at least one, and the summary says what it holds.
    if (format == "gif") delay = std::clamp<uint32_t>((delay + 5) / 10 * 10, 10, 655350);

    std::vector<int64_t> all;
    for (const AnimFrame& f : a.frames) all.push_back(f.index);
    // Only frames that decode make the canvas: a damaged record's sizes and
    // offsets are not to be believed. A first pass finds them (and reports
    // the others); the second places them.
    std::vector<int64_t> indexes;
    sequence::CanvasMeter meter;
    const int64_t damaged = DecodeInOrder(*lib.lib, lib.path, all, console,
                                          [&](size_t k, const library::LibImage& f, const std::vector<uint8_t>&) {
                                            indexes.push_back(all[k]);
                                            meter.Add(all[k], f);
                                          });
    if (damaged > 0) failed = true;
    if (indexes.empty()) {
      console.Problem(path + ": no frame could be decoded");
      failed = true;
      continue;
    }
    const sequence::Canvas canvas = sequence::CanvasOf(meter);
    // Offsets far apart make a canvas far larger than the frames; one that
    // would take gigabytes is refused rather than attempted.
    if (auto f = library::CheckCanvas(canvas.W, canvas.H, library::Limits{})) {
      console.Problem(path + ": " + f->Text(library::Wording::kEnglish));
      failed = true;
      continue;
    }
    Writer writer(format, path);
    if (base::Status st = writer.Begin(canvas.W, canvas.H, indexes.size()); !st.ok()) {
      console.Problem(path + ": " + st.error().text);
      failed = true;
      continue;
    }
    std::vector<uint8_t> pixels(static_cast<size_t>(canvas.W * canvas.H) * 4);
    std::string error;
    int64_t added = 0;
    DecodeInOrder(
        *lib.lib, lib.path, indexes, console,
        [&](size_t, const library::LibImage& f, const std::vector<uint8_t>& rgba) {
          if (!error.empty()) return;
          // Frames are drawn only inside the canvas, whatever happens.
          const int64_t x = canvas.X(f.GetOffsetX()), y0 = canvas.Y(f.GetOffsetY());
          if (x < 0 || y0 < 0 || x + f.GetWidth() > canvas.W || y0 + f.GetHeight() > canvas.H) return;
          std::fill(pixels.begin(), pixels.end(), 0);
          const size_t w = static_cast<size_t>(f.GetWidth()), stride = static_cast<size_t>(canvas.W) * 4;
          uint8_t* at = pixels.data() + static_cast<size_t>(canvas.Y(f.GetOffsetY())) * stride +
                        static_cast<size_t>(canvas.X(f.GetOffsetX())) * 4;
          for (int64_t y = 0; y < f.GetHeight(); ++y)
            std::memcpy(at + static_cast<size_t>(y) * stride, rgba.data() + static_cast<size_t>(y) * w * 4, w * 4);
          if (base::Status st = writer.Add(pixels, delay); !st.ok()) error = st.error().text;
          ++added;
        });
    if (error.empty() && added == 0) error = "no frame could be decoded";
    base::Result<uint64_t> written = error.empty() ? writer.End() : base::Result<uint64_t>(base::Error{error});
    if (!written.ok()) {
      writer.Discard();
      console.Problem(path + ": " + written.error().text);
      failed = true;
      continue;
    }
    console.Info(base::Format("%s: %lld frames of %lldx%lld, %u ms each, %llu bytes written",
                              path.c_str(), static_cast<long long>(added),
                              static_cast<long long>(canvas.W), static_cast<long long>(canvas.H),
                              delay, static_cast<unsigned long long>(written.value())),
                 g.quiet);
  }
  return failed ? kExitDamaged : kExitOk;
}

}  // namespace

Command RegisterAnim(CLI::App& parent, const Global& global) {
  return MakeCommand<AnimOptions>(
      parent, global, RunAnim, "anim",
      "Play frames on their common canvas as an animated PNG, WebP or GIF",
      [](CLI::App* cmd, AnimOptions* o) {
        AddLibraryInput(*cmd, o->library);
        cmd->add_option("-o,--output", o->output,
                        "The animation; with --action or --naming a folder of one per direction")
            ->required()
            ->type_name("OUT");
        cmd->add_option("--fps", o->fps,
                        "Frames per second (default 10; with --action the frame table's interval)")
            ->check(CLI::Validator(
                [](std::string& s) -> std::string {
                  // Not a number (nan) passes a range test; it is no rate.
                  char* end = nullptr;
                  const double v = std::strtod(s.c_str(), &end);
                  if (end == s.c_str() || *end != '\0' || !(v >= 0.01 && v <= 1000.0))
                    return "frames per second are a number from 0.01 to 1000";
                  return {};
                },
                "", "frame rate"))
            ->type_name("N")
            ->each([o](const std::string&) { o->fps_given = true; });
        cmd->add_option("--format", o->format, "apng (default; or from OUT's extension), webp or gif")
            ->check(CLI::IsMember({"apng", "webp", "gif"}))
            ->type_name("FORMAT");
        o->frames.AddOptions(*cmd);
      });
}

}  // namespace spritekit
