#include "frames.h"

#include "base/fatal.h"
#include "formats/crystal/crystal.h"
#include "library/decode.h"
#include "library/open.h"

namespace testsupport {
namespace {

base::Result<std::unique_ptr<library::LibFile>> Raised(library::Outcome<std::unique_ptr<library::LibFile>> r) {
  if (r.ok()) return std::move(r).value();
  const library::Failure& f = r.error();
  if (f.fatal) base::Raise(f.Text(library::Wording::kChinese));
  return base::Error{f.text, f.reported};
}

}  // namespace

std::unique_ptr<image::Image> StoredImage(const library::LibImage& frame, bool verbose) {
  library::ConsoleReporter reporter(verbose);
  auto d = library::DecodeOwned(frame, library::Target::kStored, library::Limits{}, reporter);
  if (!d.ok()) base::Raise(d.error().Text(library::Wording::kChinese));
  return library::ImageOf(d.value().pixels, d.value().buffer);
}

base::Result<std::unique_ptr<library::LibFile>> LoadFiles(const library::Format& format,
                                                           const std::string& data_path,
                                                           const std::string& index_path, bool verbose) {
  library::ConsoleReporter reporter(verbose);
  auto r = library::OpenFiles(format, data_path, index_path, library::Reading::kSpritedump, reporter);
  if (!r.ok()) return Raised(std::move(r).error());
  return std::move(r).value().lib;
}

base::Result<std::unique_ptr<library::LibFile>> LoadBytes(const library::Format& format, base::ByteView data,
                                                           base::ByteView index, bool verbose) {
  library::ConsoleReporter reporter(verbose);
  library::BytesFiles files(std::move(data), std::move(index));
  library::OpenOptions options;
  options.reading = library::Reading::kSpritedump;
  options.reporter = &reporter;
  return Raised(format.open(files, options));
}

library::Outcome<std::unique_ptr<library::LibFile>> OpenCrystal(std::vector<uint8_t> bytes) {
  auto r = crystal::LoadCrystalLibFromBytes(std::move(bytes));
  if (!r.ok()) return r.error();
  return std::unique_ptr<library::LibFile>(std::move(r).value());
}

}  // namespace testsupport
