#include "targets.h"

#include <algorithm>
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
#include "animations.h"
#include "describe.h"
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

bool Small(int64_t w, int64_t h) { return w > 0 && h > 0 && w * h <= kMaxPixels; }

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
  for (const library::Action& a : *file->FrameTable()) names.push_back(spritekit::ActionNameOf(a.number));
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

}  // namespace fuzz
