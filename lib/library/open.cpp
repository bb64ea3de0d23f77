#include "library/open.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <vector>

#include "base/format.h"
#include "fs/fs.h"

namespace library {
namespace {

struct Name {
  std::string dir;   // with its trailing separator, or empty
  std::string stem;  // the file name without its extension
  std::string ext;   // ".wil" as written, or empty
};

Name Split(const std::string& path) {
  Name n;
  size_t start = path.size();
  while (start > fs::VolumeNameLength(path) && !fs::IsSeparator(path[start - 1])) --start;
  n.dir = path.substr(0, start);
  const std::string file = path.substr(start);
  const size_t dot = file.rfind('.');
  if (dot == std::string::npos || dot == 0) {
    n.stem = file;
  } else {
    n.stem = file.substr(0, dot);
    n.ext = file.substr(dot);
  }
  return n;
}

bool Has(const std::vector<std::string_view>& names, const std::string& ext) {
  return std::find(names.begin(), names.end(), ext) != names.end();
}

// `ext` with its last letter replaced by `letter`, in the case of the letter it replaces.
std::string SwapLast(const std::string& ext, char letter) {
  std::string out = ext;
  if (out.size() < 2) return out;
  char& c = out.back();
  c = (c >= 'A' && c <= 'Z') ? static_cast<char>(letter - 'a' + 'A') : letter;
  return out;
}

// The partner of a pair: `preferred` when it exists, else the first name (in
// byte order) of the same stem whose extension is `want` in any case.
std::optional<std::string> FindPartner(const Name& n, const std::string& preferred_ext,
                                       const std::string& want) {
  const std::string preferred = n.dir + n.stem + preferred_ext;
  if (fs::IsFile(preferred)) return preferred;
  auto names = fs::ListDirectory(n.dir.empty() ? "." : n.dir);
  if (!names.ok()) return std::nullopt;
  std::vector<std::string> found;
  for (const std::string& name : names.value()) {
    if (name.size() != n.stem.size() + want.size() || name.compare(0, n.stem.size(), n.stem) != 0)
      continue;
    if (base::AsciiLower(name.substr(n.stem.size())) == want && fs::IsFile(n.dir + name))
      found.push_back(name);
  }
  if (found.empty()) return std::nullopt;
  std::sort(found.begin(), found.end());
  return n.dir + found.front();
}

Failure Named(const std::string& path, const std::string& text) { return Failure::Of(path + ": " + text); }

// The first bytes of a file, as many as a format's content test looks at.
base::Result<base::ByteView> ReadStart(const std::string& path) {
  auto f = fs::File::Open(path);
  if (!f.ok()) return f.error();
  if (auto size = f.value().Size(); !size.ok()) return size.error();
  uint8_t* buf = nullptr;
  base::ByteView view = base::ByteView::Allocate(kSniffBytes, &buf);
  const auto got = f.value().Read(buf, view.size());
  if (!got.ok()) return got.error();
  return view.Sub(0, got.value());
}

// The files of a pair or a single file on disk, read as the reading reads them.
class PathFiles final : public Files {
 public:
  PathFiles(std::string data, std::string index, Reading reading, Reporter& reporter,
            std::optional<base::ByteView> data_bytes = std::nullopt,
            std::optional<base::ByteView> index_bytes = std::nullopt)
      : data_(std::move(data)), index_(std::move(index)), reading_(reading), reporter_(reporter),
        data_bytes_(std::move(data_bytes)), index_bytes_(std::move(index_bytes)) {}
  const std::string& DataName() const override { return data_; }
  const std::string& IndexName() const override { return index_; }
  Outcome<base::ByteView> Data() override {
    if (data_bytes_) return *data_bytes_;
    return Read(data_);
  }
  Outcome<base::ByteView> Index() override {
    if (index_bytes_) return *index_bytes_;
    auto r = Read(index_);
    // The client reading names the library the index belongs to.
    if (!r.ok() && reading_ == Reading::kClient) return Named(data_, r.error().text);
    return r;
  }

 private:
  Outcome<base::ByteView> Read(const std::string& path) {
    int64_t size = 0;
    auto bytes = fs::ReadFile(path, &size);
    if (!bytes.ok()) {
      Failure f = Failure::Of(bytes.error().text);
      if (reading_ == Reading::kSpritedump) {
        reporter_.Say(Reporter::To::kOut, f.text + "\n");
        f.reported = true;
      }
      return f;
    }
    base::ByteView view = std::move(bytes).value();
    if (reading_ == Reading::kSpritedump && static_cast<int64_t>(view.size()) != size)
      return Failure::Of(base::Format("读取长度异常，预期%lld, 实际%lld", static_cast<long long>(size),
                                      static_cast<long long>(view.size())),
                         /*fatal=*/true);
    return view;
  }

  std::string data_, index_;
  Reading reading_;
  Reporter& reporter_;
  std::optional<base::ByteView> data_bytes_, index_bytes_;
};

// The data extensions the two-file formats of the table go by.
bool IsPairName(FormatTable formats, const std::string& ext) {
  for (const Format& f : formats)
    if (f.TwoFiles() && Has(f.data_names, ext)) return true;
  return false;
}

// An index extension of the table: a two-file format's own, or one of its
// data names with the last letter made 'x'.
bool IsIndexName(FormatTable formats, const std::string& ext) {
  for (const Format& f : formats) {
    if (!f.TwoFiles()) continue;
    if (ext == f.index_ext) return true;
    for (std::string_view d : f.data_names)
      if (SwapLast(std::string(d), 'x') == ext) return true;
  }
  return false;
}

Outcome<Opened> OpenWith(const Format& format, const std::string& data_path,
                         const std::string& index_path, base::ByteView data,
                         std::optional<base::ByteView> index = std::nullopt) {
  PathFiles files(data_path, index_path, Reading::kClient, Silent(), std::move(data), std::move(index));
  OpenOptions options;
  options.reading = Reading::kClient;
  try {
    auto lib = format.open(files, options);
    if (!lib.ok()) return std::move(lib).error();
    Opened out;
    out.format = &format;
    out.path = data_path;
    out.index_path = index_path;
    out.lib = std::move(lib).value();
    return out;
  } catch (const std::exception& e) {
    return Named(data_path, std::string("cannot be loaded: ") + e.what());
  }
}

}  // namespace

std::string NoneOf(FormatTable formats) {
  std::string s = "not ";
  for (size_t i = 0; i < formats.size(); ++i) {
    if (i > 0) s += i + 1 == formats.size() ? " or " : ", ";
    s += formats[i].title;
  }
  return s;
}

bool IsLibraryName(const std::string& path, FormatTable formats) {
  const std::string ext = base::AsciiLower(Split(path).ext);
  for (const Format& f : formats)
    if (Has(f.data_names, ext)) return true;
  return false;
}

Outcome<Opened> Open(const std::string& path, FormatTable formats) {
  const Name n = Split(path);
  const std::string ext = base::AsciiLower(n.ext);
  std::string data_path = path, index_path;
  if (IsIndexName(formats, ext)) {
    // An index name stands for its pair; one that is not there is said to
    // be missing itself, not through the data file its name leads to.
    if (!fs::Exists(path)) {
      auto missing = fs::ReadFile(path);
      if (!missing.ok()) return Failure::Of(missing.error().text);
    }
    const std::string want = SwapLast(ext, 'l');
    const std::string preferred = SwapLast(n.ext, 'l');
    std::optional<std::string> found = FindPartner(n, preferred, want);
    if (!found)
      return Named(path, "data file " + n.stem + preferred + " not found (also tried any case of " + want + ")");
    data_path = *found;
    index_path = path;
  }
  // The format is told by the first bytes of the data file; the pair is
  // read whole once its index is known (fs::ReadPair).
  auto read = ReadStart(data_path);
  if (!read.ok()) return Failure::Of(read.error().text);
  base::ByteView bytes = std::move(read).value();
  const Name d = Split(data_path);
  const std::string data_ext = base::AsciiLower(d.ext);

  // Content first, then the name; a pair named by its index only among the
  // formats that have one.
  const bool paired = !index_path.empty();
  const Format* format = nullptr;
  for (const Format& f : formats)
    if ((!paired || f.TwoFiles()) && f.sniff != nullptr && f.sniff(bytes) == Sniff::kYes) {
      format = &f;
      break;
    }
  if (format == nullptr)
    for (const Format& f : formats)
      if ((!paired || f.TwoFiles()) && Has(f.data_names, data_ext)) {
        format = &f;
        break;
      }
  if (format == nullptr) return Named(path, "unknown library format (" + NoneOf(formats) + ")");

  if (format->TwoFiles() && !paired) {
    const bool pair_name = IsPairName(formats, data_ext);
    const std::string want = pair_name ? SwapLast(data_ext, 'x') : std::string(format->index_ext);
    const std::string preferred = pair_name ? SwapLast(d.ext, 'x') : want;
    std::optional<std::string> found = FindPartner(d, preferred, want);
    if (!found)
      return Named(path, "index file " + d.stem + preferred + " not found (also tried any case of " + want + ")");
    index_path = *found;
  }
  if (!format->TwoFiles()) {
    auto whole = fs::ReadFile(data_path);
    if (!whole.ok()) return Failure::Of(whole.error().text);
    return OpenWith(*format, data_path, index_path, std::move(whole).value());
  }
  // Index and data file as one pair: both before a change, or both after.
  auto pair = fs::ReadPair(data_path, index_path);
  if (!pair.ok()) return Named(data_path, pair.error().text);
  return OpenWith(*format, data_path, pair.value().index_path, std::move(pair.value().data),
                  std::move(pair.value().index));
}

const Format* WriterFor(const std::string& path, FormatTable formats) {
  const std::string ext = base::AsciiLower(Split(path).ext);
  if (ext.empty()) return nullptr;
  for (const Format& f : formats)
    if (f.writer != nullptr && !f.data_names.empty() && f.data_names.front() == ext) return &f;
  return nullptr;
}

std::string IndexPathFor(const Format& format, const std::string& data_path, FormatTable formats) {
  const Name d = Split(data_path);
  const std::string data_ext = base::AsciiLower(d.ext);
  const bool pair_name = IsPairName(formats, data_ext);
  const std::string want = pair_name ? SwapLast(data_ext, 'x') : std::string(format.index_ext);
  const std::string preferred = pair_name ? SwapLast(d.ext, 'x') : want;
  if (std::optional<std::string> found = FindPartner(d, preferred, want)) return *found;
  return d.dir + d.stem + preferred;
}

std::string_view ExtensionOf(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    const char c = path[i - 1];
    if (c == '/' || c == '\\') return {};
    if (c == '.') return path.substr(i - 1);
  }
  return {};
}

std::optional<std::pair<std::string, std::string>> PartnerNames(const std::string& path) {
  std::string partner = path;
  switch (path.empty() ? '\0' : path.back()) {
    case 'L': partner.back() = 'X'; return std::pair{partner, path};
    case 'l': partner.back() = 'x'; return std::pair{partner, path};
    case 'X': partner.back() = 'L'; return std::pair{path, partner};
    case 'x': partner.back() = 'l'; return std::pair{path, partner};
    default: return std::nullopt;
  }
}

Outcome<Opened> OpenSpritedump(const std::string& path, FormatTable formats, Reporter& reporter) {
  const std::string ext = base::AsciiLower(ExtensionOf(path));
  const Format* format = nullptr;
  for (const Format& f : formats)
    if (Has(f.spritedump_names, ext)) format = &f;
  if (format == nullptr)
    for (const Format& f : formats)
      if (f.spritedump_default) format = &f;
  if (format == nullptr) return Failure::Of("no format reads " + path);

  std::string data_path = path, index_path;
  if (format->TwoFiles()) {
    auto pair = PartnerNames(path);
    if (!pair) return Failure::Of("不正确的文件名", /*fatal=*/true);
    index_path = pair->first;
    data_path = pair->second;
  }
  return OpenFiles(*format, data_path, index_path, Reading::kSpritedump, reporter);
}

Outcome<Opened> OpenFiles(const Format& format, const std::string& data_path,
                          const std::string& index_path, Reading reading, Reporter& reporter) {
  PathFiles files(data_path, index_path, reading, reporter);
  OpenOptions options;
  options.reading = reading;
  options.reporter = &reporter;
  auto lib = format.open(files, options);
  if (!lib.ok()) return std::move(lib).error();
  Opened out;
  out.format = &format;
  out.path = data_path;
  out.index_path = index_path;
  out.lib = std::move(lib).value();
  return out;
}

}  // namespace library
