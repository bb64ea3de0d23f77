#include "targets.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/console.h"
#include "base/fatal.h"
#include "canvas.h"
#include "codec/encode.h"
#include "codec/gif.h"
#include "codec/png_read.h"
#include "formats/formats.h"
#include "kit/animations.h"
#include "command.h"
#include "kit/convert.h"
#include "edit.h"
#include "libraries.h"
#include "progress.h"
#include "write.h"
#include "kit/job.h"
#include "kit/map_info.h"
#include "maps/map.h"
#include "export.h"
#include "exportdir/exportdir.h"
#include "fs/fs.h"
#include "library/decode.h"
#include "sheet/data_formats.h"
#include "sheet/sheet.h"
#include "zuncolor/palette.h"
#include "zuncolor/zuncolor.h"

namespace fuzz {
namespace {

// Frames and canvases above this many pixels are skipped: within the
// program's limits they are legal and only cost the fuzzer time and memory
// (the limits themselves are covered by the end-to-end tests).
constexpr int64_t kMaxPixels = int64_t{1} << 22;
// Frames worked per input, so that one input stays fast.
constexpr int64_t kMaxFrames = 16;

// Copies into a buffer of exactly that size, so that any read past it is
// caught by AddressSanitizer.
base::ByteView Bytes(const uint8_t* data, size_t size) {
  return base::ByteView::Adopt(std::vector<uint8_t>(data, data + size));
}

bool Small(int64_t w, int64_t h) { return w > 0 && h > 0 && w <= kMaxPixels && h <= kMaxPixels && w * h <= kMaxPixels; }

// The table's row of `name`.
const library::Format& Row(std::string_view name) {
  for (const library::Format& f : formats::Builtin())
    if (f.name == name) return f;
  __builtin_trap();
}

// A library of the row's format from one input, read as `reading` reads
// it: for a two-file format the first two bytes (little-endian) give the
// index file's length, the index follows, the data file is the rest.
std::unique_ptr<library::LibFile> Load(const library::Format& row, library::Reading reading,
                                       const uint8_t* data, size_t size) {
  base::ByteView index, bytes;
  if (row.TwoFiles()) {
    if (size < 2) return nullptr;
    const size_t split = std::min<size_t>(data[0] | size_t{data[1]} << 8, size - 2);
    index = Bytes(data + 2, split);
    bytes = Bytes(data + 2 + split, size - 2 - split);
  } else {
    bytes = Bytes(data, size);
  }
  library::BytesFiles files(std::move(bytes), std::move(index));
  library::OpenOptions options;
  options.reading = reading;
  auto r = row.open(files, options);
  if (!r.ok()) return nullptr;
  return std::move(r).value();
}

std::unique_ptr<library::LibFile> LoadCrystal(const uint8_t* data, size_t size) {
  return Load(Row("crystal"), library::Reading::kSpritedump, data, size);
}

std::unique_ptr<library::LibFile> LoadWzl(const uint8_t* data, size_t size,
                                           library::Reading reading = library::Reading::kSpritedump) {
  return Load(Row("wzl"), reading, data, size);
}

// Runs `work`; a fatal condition ends it like a refusal of the program.
template <class F>
void Guarded(F work) {
  base::ConsoleCapture quiet;  // the decoders' progress lines
  try {
    work();
  } catch (const base::Fatal&) {
  }
}

void DecodeAll(const library::LibFile& lib) {
  const int64_t total = std::min(lib.GetTotal(), kMaxFrames);
  for (int64_t i = 0; i < total; ++i) {
    const library::LibImage* f = lib.GetImage(i);
    if (f == nullptr || f->Empty() || !Small(f->GetWidth(), f->GetHeight())) continue;
    Guarded([f] {
      std::unique_ptr<image::Image> img = spritedump::FrameImage(*f);
      std::vector<uint8_t> row(static_cast<size_t>(img->Bounds().Dx()) * 4 + 4);
      for (int64_t y = img->Bounds().y0; y < img->Bounds().y1; ++y) img->ReadRow8(y, row.data());
    });
    std::vector<uint8_t> rgba;
    Guarded([f, &rgba] { (void)library::DecodeRGBA(*f, rgba); });
  }
}

void Encode(const image::Image& img, uint8_t formats) {
  std::vector<uint8_t> out;
  base::MemorySink sink(out);
  if (formats == 0 || formats == 3) (void)codec::EncodePNG(img, sink);
  if (formats == 1 || formats == 3) (void)codec::EncodeBMP(img, sink);
  if (formats == 2 || formats == 3) (void)codec::EncodeJPEG(img, 75, sink);
}

int64_t LE(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
  return static_cast<int64_t>(v);
}


// A finding: what failed is said before the crash.
void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz: %s\n", what);
  std::abort();
}

// Records per library a conversion or an edit works, so that one input
// stays fast.
constexpr int64_t kMaxRecords = 512;

// Whether writing `lib` back stays cheap: few records, and no frame (or
// damaged record, which is decoded too) past kMaxPixels, all together.
bool Writable(const library::LibFile& lib) {
  if (lib.GetTotal() > kMaxRecords) return false;
  int64_t pixels = 0;
  for (int64_t i = 0; i < lib.GetTotal(); ++i) {
    const library::LibImage* f = lib.GetImage(i);
    if (f == nullptr || (!f->HasPixels() && f->DamageText().empty())) continue;
    if (!Small(f->GetWidth(), f->GetHeight())) return false;
    pixels += f->GetWidth() * f->GetHeight();
  }
  return pixels <= kMaxPixels;
}

// A library as spritekit opens it, under a name of its format.
std::optional<library::Opened> OpenAs(const library::Format& row, const uint8_t* data, size_t size) {
  std::unique_ptr<library::LibFile> lib;
  Guarded([&] { lib = Load(row, library::Reading::kClient, data, size); });
  if (!lib) return std::nullopt;
  library::Opened o;
  o.format = &row;
  o.path = "fuzz" + std::string(row.data_names.empty() ? ".lib" : row.data_names.front());
  if (row.TwoFiles()) o.index_path = "fuzz" + std::string(row.index_ext);
  o.lib = std::move(lib);
  return o;
}

// What a frame of the written library should be.
struct Want {
  bool pixels = false;  // else no record, or one without pixels
  int64_t width = 0, height = 0, offset_x = 0, offset_y = 0;
  std::vector<uint8_t> rgba;
};

// A frame with pixels decoded, as spritekit reads it back.
Want Wanted(const library::LibImage* f) {
  Want w;
  if (f == nullptr || !f->HasPixels()) return w;
  w.pixels = true;
  w.width = f->GetWidth(), w.height = f->GetHeight(), w.offset_x = f->GetOffsetX(), w.offset_y = f->GetOffsetY();
  Require(library::DecodeRGBA(*f, w.rgba).ok(), "a frame that was written does not decode");
  return w;
}

// Pixels of `got` that differ from `want`'s: the frame must be there with
// the same size and offsets.
int64_t Differing(const library::LibImage* got, const Want& want) {
  if (!want.pixels) {
    Require(got == nullptr || !got->HasPixels(), "a record without pixels came back with pixels");
    return 0;
  }
  Require(got != nullptr && got->HasPixels(), "a frame came back without pixels");
  Require(got->GetWidth() == want.width && got->GetHeight() == want.height, "a frame came back at another size");
  Require(got->GetOffsetX() == want.offset_x && got->GetOffsetY() == want.offset_y,
          "a frame came back at other offsets");
  std::vector<uint8_t> rgba;
  Require(library::DecodeRGBA(*got, rgba).ok(), "a frame that was written does not decode");
  Require(rgba.size() == want.rgba.size(), "a frame came back with another count of pixels");
  int64_t n = 0;
  for (size_t i = 0; i < rgba.size(); i += 4) n += std::memcmp(rgba.data() + i, want.rgba.data() + i, 4) != 0;
  return n;
}

// Files read through the table as spritekit reads them; null when they do
// not open.
std::unique_ptr<library::LibFile> Open(const library::Format& row, const std::vector<uint8_t>& data,
                                       const std::vector<uint8_t>& index) {
  library::BytesFiles files(base::ByteView::Adopt(std::vector<uint8_t>(data)),
                            base::ByteView::Adopt(std::vector<uint8_t>(index)));
  std::unique_ptr<library::LibFile> lib;
  Guarded([&] {
    auto r = row.open(files, library::OpenOptions{});
    if (r.ok()) lib = std::move(r).value();
  });
  return lib;
}

// What a writer made, read back: it must open.
std::unique_ptr<library::LibFile> ReadBack(const library::Format& row, const library::WrittenFiles& files) {
  std::unique_ptr<library::LibFile> lib = Open(row, files.data, files.index);
  Require(lib != nullptr, "what was written does not open");
  return lib;
}

// Whether a library keeps what was asked of its container (version, frame
// table, headers, palette).
bool SameContainer(const library::Container& a, const library::Container& b) {
  const auto same_action = [](const library::Action& x, const library::Action& y) {
    return x.number == y.number && x.start == y.start && x.count == y.count && x.skip == y.skip &&
           x.interval == y.interval && x.effect_start == y.effect_start && x.effect_count == y.effect_count &&
           x.effect_skip == y.effect_skip && x.effect_interval == y.effect_interval;
  };
  if (a.version != b.version || a.data_header != b.data_header || a.index_header != b.index_header ||
      a.palette != b.palette || a.frame_table.has_value() != b.frame_table.has_value())
    return false;
  return !a.frame_table ||
         std::equal(a.frame_table->begin(), a.frame_table->end(), b.frame_table->begin(), b.frame_table->end(), same_action);
}

// --mode from two bits: 16, 24, 8, or 0 (not given: chosen frame by frame, as convert chooses).
int ModeOf(uint8_t bits) { return bits == 1 ? 24 : bits == 2 ? 8 : bits == 3 ? 0 : 16; }

}  // namespace

int Crystal(const uint8_t* data, size_t size) {
  std::unique_ptr<library::LibFile> lib;
  Guarded([&] { lib = LoadCrystal(data, size); });
  if (lib) DecodeAll(*lib);
  return 0;
}

int Wzl(const uint8_t* data, size_t size) {
  std::unique_ptr<library::LibFile> lib;
  Guarded([&] { lib = LoadWzl(data, size); });
  if (lib) DecodeAll(*lib);
  return 0;
}

int WzlClient(const uint8_t* data, size_t size) {
  std::unique_ptr<library::LibFile> lib;
  Guarded([&] { lib = LoadWzl(data, size, library::Reading::kClient); });
  if (lib) DecodeAll(*lib);
  return 0;
}

int Wil(const uint8_t* data, size_t size) {
  std::unique_ptr<library::LibFile> lib;
  Guarded([&] { lib = Load(Row("wil"), library::Reading::kClient, data, size); });
  if (lib) DecodeAll(*lib);
  return 0;
}

int Formats(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const library::FormatTable table = formats::Builtin();
  const library::Format& row = table[(data[0] & 0x7F) % table.size()];
  const library::Reading reading = data[0] & 0x80 ? library::Reading::kSpritedump : library::Reading::kClient;
  std::unique_ptr<library::LibFile> lib;
  Guarded([&] { lib = Load(row, reading, data + 1, size - 1); });
  if (lib) DecodeAll(*lib);
  return 0;
}

int Export(const uint8_t* data, size_t size) {
  constexpr size_t kHeader = 13;
  if (size < kHeader) return 0;
  const uint8_t options = data[0];
  const int64_t offset = LE(data + 1, 8);
  const int64_t count = LE(data + 9, 4);
  std::unique_ptr<library::LibFile> lib;
  Guarded([&] {
    lib = options & 1 ? LoadWzl(data + kHeader, size - kHeader) : LoadCrystal(data + kHeader, size - kHeader);
  });
  if (!lib) return 0;
  const uint8_t formats = (options >> 1) & 3;
  const bool on_canvas = options & 8, gif = options & 16;
  const int64_t total = lib->GetTotal();
  const int64_t range = count != 0 ? count : static_cast<int64_t>(static_cast<uint64_t>(total) -
                                                                  static_cast<uint64_t>(offset));

  spritedump::CanvasSize canvas;
  if (on_canvas || gif) Guarded([&] { canvas = spritedump::calcsize(*lib, offset, range, false); });
  const bool canvas_ok = Small(canvas.W, canvas.H);

  // The first frames of the range that are not empty.
  std::vector<const library::LibImage*> frames;
  const int64_t end = std::max<int64_t>(0, std::min(range, total));
  for (int64_t j = 0; j < end && static_cast<int64_t>(frames.size()) < kMaxFrames; ++j) {
    const int64_t index = static_cast<int64_t>(static_cast<uint64_t>(offset) + static_cast<uint64_t>(j));
    const library::LibImage* f = lib->GetImage(index);
    if (f != nullptr && !f->Empty() && Small(f->GetWidth(), f->GetHeight())) frames.push_back(f);
  }

  for (const library::LibImage* f : frames)
    Guarded([&] {
      std::unique_ptr<image::Image> img = spritedump::FrameImage(*f);
      if (on_canvas && canvas_ok) {
        auto c = zuncolor::NewARGB8888({0, 0, canvas.W, canvas.H});
        spritedump::PlaceFrame(*c, *img, f->GetOffsetX(), f->GetOffsetY(), canvas);
        img = std::move(c);
      }
      Encode(*img, formats);
    });

  if (gif && canvas_ok && !frames.empty()) {
    auto file = fs::File::Create("/dev/null", 0666);
    if (!file.ok()) return 0;
    fs::FileSink sink(file.value());
    codec::GifWriter writer(sink);
    if (!writer.Begin(canvas.W, canvas.H, static_cast<int64_t>(frames.size())).ok()) return 0;
    for (const library::LibImage* f : frames)
      Guarded([&] {
        image::Paletted p({0, 0, canvas.W, canvas.H}, &zuncolor::GamePalette());
        spritedump::PlaceFrame(p, *spritedump::FrameImage(*f), f->GetOffsetX(), f->GetOffsetY(), canvas);
        (void)writer.AddFrame(p, 10, 3, 0);
      });
    (void)writer.End();
    // spritekit anim's encoders, which keep only what changes, on the same frames.
    codec::GifAnimEncoder gif_anim;
    codec::ApngEncoder apng;
    const size_t w = static_cast<size_t>(canvas.W), h = static_cast<size_t>(canvas.H);
    std::vector<uint8_t> apng_bytes;
    base::MemorySink apng_sink(apng_bytes);
    if (!gif_anim.Begin(canvas.W, canvas.H, static_cast<int64_t>(frames.size()), zuncolor::GamePalette(), 0).ok() ||
        !apng.Begin(w, h, static_cast<uint32_t>(frames.size()), apng_sink).ok())
      return 0;
    std::vector<uint8_t> rgba(w * h * 4);
    for (const library::LibImage* f : frames)
      Guarded([&] {
        image::Paletted p({0, 0, canvas.W, canvas.H}, &zuncolor::GamePalette());
        spritedump::PlaceFrame(p, *spritedump::FrameImage(*f), f->GetOffsetX(), f->GetOffsetY(), canvas);
        (void)gif_anim.Add(p.MutableRow(0), 10);
        for (int64_t y = 0; y < canvas.H; ++y) p.ReadRow8(y, rgba.data() + static_cast<size_t>(y) * w * 4);
        (void)apng.Add(rgba.data(), 100);
      });
    (void)gif_anim.End(sink);
    (void)apng.End();
  }
  return 0;
}

int Sheet(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::unique_ptr<library::LibFile> lib;
  Guarded([&] {
    const library::FormatTable table = formats::Builtin();
    lib = Load(table[data[0] % table.size()], library::Reading::kClient, data + 1, size - 1);
  });
  if (!lib) return 0;
  // Both passes, as spritekit makes a sheet: measured, packed, each page
  // drawn from the frames decoded again, and described in every format.
  sheet::Options options;
  options.pack.max_width = options.pack.max_height = 2048;
  options.extrude = data[0] & 1;
  sheet::Builder builder(options);
  std::vector<uint8_t> rgba;
  std::vector<int64_t> index_of;
  const int64_t total = std::min(lib->GetTotal(), kMaxFrames);
  for (int64_t i = 0; i < total; ++i) {
    const library::LibImage* f = lib->GetImage(i);
    if (f == nullptr || !Small(f->GetWidth(), f->GetHeight())) continue;
    if (!library::DecodeRGBA(*f, rgba).ok()) continue;
    if (rgba.size() != static_cast<size_t>(f->GetWidth() * f->GetHeight() * 4)) __builtin_trap();
    if (builder.Add(std::to_string(i), f->GetWidth(), f->GetHeight(), f->GetOffsetX(), f->GetOffsetY(),
                    rgba.data(), rgba.size())
            .ok())
      index_of.push_back(i);
  }
  if (index_of.size() > 1)
    builder.AddAnimation({"all", {0, static_cast<int64_t>(index_of.size()) - 1}, {1, 10}});
  std::vector<uint8_t> out;
  base::MemorySink sink(out);
  auto made = sheet::Make(
      builder,
      [&](const std::vector<int64_t>& needs, const sheet::DrawFrame& draw) -> base::Status {
        for (int64_t k : needs) {
          const library::LibImage* f = lib->GetImage(index_of[static_cast<size_t>(k)]);
          if (!library::DecodeRGBA(*f, rgba).ok()) return base::Error{"decoded once, not twice"};
          if (!draw(k, rgba.data(), f->GetWidth(), f->GetHeight())) break;
        }
        return std::nullopt;
      },
      [&](int64_t, const sheet::PagePainter& page) {
        return codec::EncodePNGRGBA(page.Pixels().data(), static_cast<size_t>(page.width()),
                                    static_cast<size_t>(page.height()), sink);
      });
  if (!made.ok()) return 0;
  sheet::Files files{"page", {}, {}, {1, 10}};
  for (size_t p = 0; p < made.value().pages.size(); ++p) files.images.push_back("page.png"), files.documents.push_back("page.json");
  for (const sheet::DataFormat& format : sheet::DataFormats())
    for (int64_t p = format.per_page ? 0 : -1; p < (format.per_page ? static_cast<int64_t>(files.images.size()) : 0); ++p)
      (void)format.write(made.value(), files, p);
  return 0;
}

int PngRead(const uint8_t* data, size_t size) {
  int64_t w = 0, h = 0;
  std::vector<uint8_t> rgba;
  const base::ByteView in = Bytes(data, size);
  if (!codec::DecodePNGRGBA(in.data(), in.size(), 4096, w, h, rgba).ok()) return 0;
  if (w < 1 || h < 1 || rgba.size() != static_cast<size_t>(w * h * 4)) __builtin_trap();
  if (!Small(w, h)) return 0;
  std::vector<uint8_t> png;
  base::MemorySink sink(png);
  if (!codec::EncodePNGRGBA(rgba.data(), static_cast<size_t>(w), static_cast<size_t>(h), sink).ok())
    __builtin_trap();
  int64_t w2 = 0, h2 = 0;
  std::vector<uint8_t> again;
  if (!codec::DecodePNGRGBA(png.data(), png.size(), 4096, w2, h2, again).ok() || w2 != w || h2 != h ||
      again != rgba)
    __builtin_trap();
  return 0;
}

int ExportFolder(const uint8_t* data, size_t size) {
  exportdir::MemoryFolder folder("in");
  size_t at = 0, part = 0;
  while (at <= size) {
    const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data + at, 0, size - at));
    const size_t n = end != nullptr ? static_cast<size_t>(end - (data + at)) : size - at;
    std::string text(reinterpret_cast<const char*>(data + at), n);
    if (part == 0) folder.Put("frames.json", std::move(text));
    else folder.Put(exportdir::PlacementFile(static_cast<int64_t>(part - 1)), std::move(text));
    ++part;
    at += n + 1;
  }
  for (int64_t i = 0; i < 64; ++i) folder.Put(exportdir::FrameFile(i, "png"), "");
  auto entries = exportdir::ReadFolder(folder);
  // Whatever it claims, what it lists costs no more than its bytes allow
  // (each listed frame takes at least a few bytes of JSON, each PNG a name),
  // beside the gaps below the highest index that a folder may leave.
  if (entries.ok() && entries.value().size() > size + 64 + exportdir::kMaxUnlisted) __builtin_trap();
  return 0;
}

int Actions(const uint8_t* data, size_t size) {
  std::unique_ptr<library::LibFile> file;
  Guarded([&] { file = Load(Row("crystal"), library::Reading::kClient, data, size); });
  if (!file || !file->CarriesFrameTable() || file->FrameTable() == nullptr) return 0;
  library::Opened opened;
  opened.format = &Row("crystal");
  opened.path = "fuzz.lib";
  std::vector<std::string> names;
  for (const library::Action& a : *file->FrameTable()) names.push_back(spritekit::ActionName(a.number));
  opened.lib = std::move(file);
  for (size_t k = 0; k < names.size() && k < 16; ++k) {
    spritekit::AnimationOptions o;
    o.action = names[k];
    auto r = o.Resolve(opened, false);
    if (!r.ok()) continue;
    size_t frames = 0;
    for (const spritekit::Animation& a : r.value()) frames += a.frames.size();
    if (frames > 8 * static_cast<size_t>(std::max<int64_t>(opened.lib->GetTotal(), 0))) __builtin_trap();
  }
  return 0;
}

int Convert(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  base::ConsoleCapture quiet;  // the conversion's problems
  const library::FormatTable table = spritekit::Formats();
  std::optional<library::Opened> src = OpenAs(table[(data[0] & 3) % table.size()], data + 1, size - 1);
  if (!src || !Writable(*src->lib)) return 0;
  const int64_t total = src->lib->GetTotal();
  for (const library::Format& row : table) {
    if (row.writer == nullptr) continue;
    spritekit::Destination dest;
    dest.format = &row;
    dest.data_path = "out" + std::string(row.data_names.front());
    if (row.TwoFiles()) dest.index_path = "out" + std::string(row.index_ext);
    spritekit::WriteJob job = kit::ConvertJob(*src, dest, ModeOf((data[0] >> 2) & 3), data[0] & 16, src->path);
    job.light = true;  // on this thread: the same work, without the pool's
    spritekit::Console console(false);
    library::WrittenFiles files;
    const spritekit::Written w = spritekit::MakeLibrary(dest, job, 0, "out", console, files);
    if (w.status != spritekit::kExitOk) continue;  // refused
    Require(!files.data_unchanged, "a new library kept a data file it has not got");
    const std::unique_ptr<library::LibFile> out = ReadBack(row, files);
    Require(out->GetTotal() == total, "a converted library came back with another count of frames");
    if (&row == src->format)
      Require(SameContainer(out->GetContainer(), src->lib->GetContainer()),
              "a library converted into its own format lost its container");
    int64_t differing = 0;
    for (int64_t i = 0; i < total; ++i) differing += Differing(out->GetImage(i), Wanted(src->lib->GetImage(i)));
    Require(differing <= w.changed, "a conversion changed pixels it did not report");
  }
  return 0;
}

int Edit(const uint8_t* data, size_t size) {
  constexpr size_t kHeader = 16;
  if (size < kHeader) return 0;
  base::ConsoleCapture quiet;  // the edit's problems
  const library::FormatTable table = spritekit::Formats();
  const uint8_t edit = data[0] % 6, flags = data[1], n = data[2], k = data[3];
  const int32_t x = static_cast<int32_t>(LE(data + 4, 4)), y = static_cast<int32_t>(LE(data + 8, 4));
  const size_t length = std::min<size_t>(static_cast<size_t>(LE(data + 12, 4)), size - kHeader);
  const uint8_t* rest = data + kHeader + length;
  const size_t rest_size = size - kHeader - length;
  std::optional<library::Opened> mine = OpenAs(table[(flags & 3) % table.size()], data + kHeader, length);
  if (!mine || mine->format->writer == nullptr || !Writable(*mine->lib)) return 0;

  spritekit::EditOptions o;
  o.library = mine->path;
  o.mode = ModeOf((flags >> 2) & 3);
  o.exact = flags & 16;
  const bool given = flags & 32;
  const std::string png = "new.png";
  const std::string range = std::to_string(n) + "-" + (k == 255 ? std::string() : std::to_string(n + k));
  switch (edit) {
    case 0: o.replace = {std::to_string(n), png}; break;
    case 1: o.append.assign(1 + k % 2, png); break;
    case 2: o.insert = std::to_string(n), o.count = k; break;
    case 3: o.remove = range; break;
    case 4: o.set_offset = {std::to_string(n), std::to_string(x) + "," + std::to_string(y)}; break;
    default:
      o.from = "other" + std::string(table[(flags >> 6) % table.size()].data_names.front());
      o.range = range;
      if (given) o.at = std::to_string(static_cast<uint32_t>(x) % 1024);
  }
  if (given && edit <= 1) o.offset = std::to_string(x) + "," + std::to_string(y);
  // The picture, when it is one and not too large for the fuzzer.
  if (edit <= 1 && rest_size >= 24) {
    const auto be = [rest](size_t at) {
      return int64_t{rest[at]} << 24 | int64_t{rest[at + 1]} << 16 | int64_t{rest[at + 2]} << 8 | rest[at + 3];
    };
    if (!Small(be(16), be(20))) return 0;
  }
  const base::ByteView picture = Bytes(rest, rest_size);
  const spritekit::PngReader read_png = [&](const std::string& name, spritekit::Made& m) {
    spritekit::DecodePng(name, picture.data(), picture.size(), m);
  };
  const spritekit::OpenOther open_other = [&](const std::string& path) -> library::Outcome<library::Opened> {
    std::optional<library::Opened> other = OpenAs(table[(flags >> 6) % table.size()], rest, rest_size);
    if (!other || !Writable(*other->lib)) return library::Failure::Of(path + ": not opened");
    return std::move(*other);
  };

  // What each frame was, before the edit.
  const library::LibFile& lib = *mine->lib;
  std::vector<Want> before;
  for (int64_t i = 0; i < lib.GetTotal(); ++i) {
    const library::LibImage* f = lib.GetImage(i);
    Want w;
    if (f != nullptr && f->HasPixels()) {
      w.pixels = library::DecodeRGBA(*f, w.rgba).ok();
      w.width = f->GetWidth(), w.height = f->GetHeight(), w.offset_x = f->GetOffsetX(), w.offset_y = f->GetOffsetY();
    }
    before.push_back(std::move(w));
  }
  const base::ByteView old_data = Bytes(data + kHeader, length);  // as Load splits it, below
  spritekit::Console console(false);
  spritekit::EditPlan plan;
  if (spritekit::PlanEdit(o, *mine, open_other, console, plan) != spritekit::kExitOk) return 0;
  const library::Format& row = *mine->format;
  spritekit::Destination dest = spritekit::DestinationOf(std::move(*mine));
  spritekit::WriteJob job = spritekit::EditJob(o, plan, dest, read_png);
  job.light = true;
  library::WrittenFiles files;
  const spritekit::Written w = spritekit::MakeLibrary(dest, job, 0, "fuzz", console, files);
  if (w.status != spritekit::kExitOk) return 0;  // refused: nothing to write
  const library::LibFile& was = *dest.existing->lib;

  // The pair's old index beside the new data file reads as before (the
  // data file's count aside, which the writer keeps where it counts more):
  // each frame with pixels as it was.
  if (row.TwoFiles()) {
    const size_t split = length < 2 ? 0 : std::min<size_t>(old_data.data()[0] | size_t{old_data.data()[1]} << 8, length - 2);
    const std::vector<uint8_t> old_index(old_data.data() + 2, old_data.data() + 2 + split);
    const std::vector<uint8_t> old_file(old_data.data() + 2 + split, old_data.data() + length);
    const std::vector<uint8_t>& new_file = files.data_unchanged ? old_file : files.data;
    std::unique_ptr<library::LibFile> between = Open(row, new_file, old_index);
    for (int64_t i = 0; i < was.GetTotal(); ++i) {
      const Want& b = before[static_cast<size_t>(i)];
      if (!b.pixels) continue;
      Require(between != nullptr, "the old index beside the new data file does not open");
      Require(i < between->GetTotal(), "the old index beside the new data file counts fewer frames");
      Require(Differing(between->GetImage(i), b) == 0, "the old index beside the new data file reads other pixels");
    }
    if (files.data_unchanged) files.data = old_file;
  }

  const std::unique_ptr<library::LibFile> out = ReadBack(row, files);
  Require(out->GetTotal() == static_cast<int64_t>(plan.steps.size()), "an edited library came back with another count");
  Require(SameContainer(out->GetContainer(), plan.keep), "an edited library lost its container");
  int64_t differing = 0;
  for (size_t i = 0; i < plan.steps.size(); ++i) {
    const spritekit::Step& s = plan.steps[i];
    const library::LibImage* got = out->GetImage(static_cast<int64_t>(i));
    Want want;
    switch (s.kind) {
      case spritekit::Step::Kind::kKeep: {
        const library::LibImage* f = was.GetImage(s.from);
        if (f == nullptr || !before[static_cast<size_t>(s.from)].pixels) {
          Require(f != nullptr || got == nullptr || !got->HasPixels(), "an absent frame came back with pixels");
          continue;
        }
        want = before[static_cast<size_t>(s.from)];
        if (s.offsets) want.offset_x = s.offsets->first, want.offset_y = s.offsets->second;
        Require(Differing(got, want) == 0, "a frame the edit keeps came back changed");
        continue;
      }
      case spritekit::Step::Kind::kBlank:
        break;
      case spritekit::Step::Kind::kPng: {
        spritekit::Made m;
        read_png(s.png, m);
        Require(m.error.empty(), "a picture that failed was written");
        const library::LibImage* f = s.from >= 0 ? was.GetImage(s.from) : nullptr;
        const spritekit::Offsets at =
            s.offsets.value_or(f ? spritekit::Offsets{f->GetOffsetX(), f->GetOffsetY()} : spritekit::Offsets{0, 0});
        want.pixels = true;
        want.width = m.in.width, want.height = m.in.height, want.offset_x = at.first, want.offset_y = at.second;
        want.rgba = std::move(m.rgba);
        break;
      }
      case spritekit::Step::Kind::kOther:
        want = Wanted(plan.other->lib->GetImage(s.from));
        break;
    }
    differing += Differing(got, want);
  }
  Require(differing <= w.changed, "an edit changed pixels it did not report");
  return 0;
}

std::vector<uint8_t> EditInput(uint8_t edit, uint8_t flags, uint8_t n, uint8_t k, int32_t x, int32_t y,
                               const std::vector<uint8_t>& library, const std::vector<uint8_t>& rest) {
  std::vector<uint8_t> in = {edit, flags, n, k};
  for (int32_t v : {x, y})
    for (int i = 0; i < 4; ++i) in.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
  for (int i = 0; i < 4; ++i) in.push_back(static_cast<uint8_t>(library.size() >> (8 * i)));
  in.insert(in.end(), library.begin(), library.end());
  in.insert(in.end(), rest.begin(), rest.end());
  return in;
}

std::vector<uint8_t> SheetInput(uint8_t reader, const std::vector<uint8_t>& library) {
  std::vector<uint8_t> in;
  in.reserve(1 + library.size());
  in.push_back(reader);
  in.insert(in.end(), library.begin(), library.end());
  return in;
}

std::vector<uint8_t> WzlInput(const std::vector<uint8_t>& wzx, const std::vector<uint8_t>& wzl) {
  std::vector<uint8_t> in;
  in.reserve(2 + wzx.size() + wzl.size());
  in.push_back(static_cast<uint8_t>(wzx.size()));
  in.push_back(static_cast<uint8_t>(wzx.size() >> 8));
  in.insert(in.end(), wzx.begin(), wzx.end());
  in.insert(in.end(), wzl.begin(), wzl.end());
  return in;
}

std::vector<uint8_t> ExportInput(uint8_t options, int64_t offset, uint32_t count,
                                 const std::vector<uint8_t>& library) {
  std::vector<uint8_t> in;
  in.reserve(13 + library.size());
  in.push_back(options);
  for (int i = 0; i < 8; ++i) in.push_back(static_cast<uint8_t>(static_cast<uint64_t>(offset) >> (8 * i)));
  for (int i = 0; i < 4; ++i) in.push_back(static_cast<uint8_t>(count >> (8 * i)));
  in.insert(in.end(), library.begin(), library.end());
  return in;
}

int Map(const uint8_t* data, size_t size) {
  const base::ByteView bytes = Bytes(data, size);
  auto read = maps::Read(bytes);
  if (!read.ok()) return 0;
  const maps::Map& m = read.value();
  const maps::Layout* layout = m.layout;
  if (layout == nullptr || m.width <= 0 || m.height <= 0 || m.CellCount() > maps::Limits{}.cells) __builtin_trap();
  if (m.cells.size() > static_cast<size_t>(m.CellCount()) ||
      m.cells.size() > (size - layout->header_bytes) / layout->cell_bytes)
    __builtin_trap();
  // A cell the file holds is as its bytes say; one it does not is empty.
  const int64_t last = m.CellCount() - 1;
  const maps::Cell& end = m.At(last / m.height, last % m.height);
  if (m.cells.size() < static_cast<size_t>(m.CellCount()) && !(end == maps::Cell{})) __builtin_trap();
  const kit::Json doc = kit::DescribeMap("fuzz.map", m);
  if (kit::MapInfoText(doc).empty()) __builtin_trap();
  return 0;
}

}  // namespace fuzz
