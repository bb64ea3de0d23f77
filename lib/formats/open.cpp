#include "formats/open.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <vector>

#include "base/bytes.h"
#include "base/fatal.h"
#include "base/format.h"
#include "formats/crystal/crystal.h"
#include "fs/fs.h"
#include "formats/wil/wil.h"
#include "formats/wzl/wzl.h"

namespace formats {
namespace {

constexpr size_t kWzlDataHeader = 64;
constexpr size_t kIndexHeader = 48;

struct Name {
  std::string dir;   // with its trailing separator, or empty
  std::string stem;  // the file name without its extension
  std::string ext;   // ".wil" as written, or empty
};

Name Split(const std::string& path) {
  Name n;
  size_t start = path.size();
  while (start > fs::VolumeNameLength(path) && !fs::IsSeparator(path[start - 1]))
    --start;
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

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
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
    if (Lower(name.substr(n.stem.size())) == want && fs::IsFile(n.dir + name)) found.push_back(name);
  }
  if (found.empty()) return std::nullopt;
  std::sort(found.begin(), found.end());
  return n.dir + found.front();
}

uint32_t LE32(const base::ByteView& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
         uint32_t{b[at + 3]} << 24;
}

bool LooksWil(const base::ByteView& b) {
  if (b.size() >= 5 && std::memcmp(b.data(), "#ILIB", 5) == 0) return true;
  return b.size() >= 56 && LE32(b, 48) == 256 && LE32(b, 52) == 1024;
}

std::optional<uint32_t> CrystalVersion(const base::ByteView& b) {
  if (b.size() < 4) return std::nullopt;
  const uint32_t v = LE32(b, 0);
  if (v == 2 || v == 3) return v;
  return std::nullopt;
}

base::Error Failed(const std::string& path, const std::string& text) {
  return base::Error{path + ": " + text};
}

// Runs a loader, turning its fatal conditions (truncated or damaged
// containers) into error values that name the file.
template <class Load>
base::Result<std::unique_ptr<library::LibFile>> Guarded(const std::string& path, Load&& load) {
  try {
    auto r = load();
    if (!r.ok()) return Failed(path, r.error().text);
    return std::move(r).value();
  } catch (const base::Fatal& f) {
    return Failed(path, "damaged library: " + f.message());
  } catch (const std::exception& e) {
    return Failed(path, std::string("cannot be loaded: ") + e.what());
  }
}

base::Result<Library> OpenCrystal(const std::string& path, base::ByteView bytes) {
  const std::optional<uint32_t> version = CrystalVersion(bytes);
  const size_t header = version == 3u ? 12 : 8;
  if (bytes.size() < header)
    return Failed(path, base::Format("truncated Crystal header (%zu of %zu bytes)", bytes.size(),
                                     header));
  auto lib = Guarded(path, [&] { return crystal::LoadCrystalLibFromBytes(bytes, path); });
  if (!lib.ok()) return lib.error();
  Library out{Format::kCrystal, base::Format("Crystal v%u", *version), path, "",
              std::move(lib).value()};
  return out;
}

base::Result<Library> OpenPair(const std::string& data_path, const std::string& index_path,
                               base::ByteView data, bool wil) {
  auto index = fs::ReadFile(index_path);
  if (!index.ok()) return Failed(data_path, index.error().text);
  if (index.value().size() < kIndexHeader)
    return Failed(index_path, base::Format("truncated index header (%zu of %zu bytes)",
                                           index.value().size(), kIndexHeader));
  const int64_t entries = static_cast<int32_t>(LE32(index.value(), 44));
  const int64_t room = static_cast<int64_t>((index.value().size() - kIndexHeader) / 4);
  if (entries < 0 || entries > room)
    return Failed(index_path, base::Format("index counts %lld entries but holds %lld",
                                           static_cast<long long>(entries),
                                           static_cast<long long>(room)));
  if (wil) {
    auto lib = Guarded(data_path, [&] {
      return wil::LoadWixWilFromBytes(std::move(index).value(), std::move(data));
    });
    if (!lib.ok()) return lib.error();
    Library out{Format::kWil, "WIL", data_path, index_path, std::move(lib).value()};
    return out;
  }
  if (data.size() < kWzlDataHeader)
    return Failed(data_path, base::Format("truncated WZL header (%zu of %zu bytes)", data.size(),
                                          kWzlDataHeader));
  auto lib = Guarded(data_path, [&] {
    return wzl::LoadWzxWzlFromBytes(std::move(index).value(), std::move(data),
                                       wzl::Reading::kAuto);
  });
  if (!lib.ok()) return lib.error();
  const bool client = dynamic_cast<const wzl::WzlLib&>(*lib.value()).Client;
  Library out{Format::kWzl, client ? "WZL (client)" : "WZL", data_path, index_path,
              std::move(lib).value()};
  return out;
}

}  // namespace

bool IsLibraryName(const std::string& path) {
  const std::string ext = Lower(Split(path).ext);
  return ext == ".lib" || ext == ".wzl" || ext == ".wil";
}

base::Result<Library> OpenLibrary(const std::string& path) {
  const Name n = Split(path);
  const std::string ext = Lower(n.ext);
  std::string data_path = path, index_path;
  if (ext == ".wzx" || ext == ".wix") {
    // An index name stands for its pair; one that is not there is said to
    // be missing itself, not through the data file its name leads to.
    if (!fs::Exists(path)) {
      auto missing = fs::ReadFile(path);
      if (!missing.ok()) return missing.error();
    }
    const std::string want = ext == ".wzx" ? ".wzl" : ".wil";
    const std::string preferred = SwapLast(n.ext, 'l');
    std::optional<std::string> found = FindPartner(n, preferred, want);
    if (!found)
      return Failed(path, "data file " + n.stem + preferred + " not found (also tried any case of " +
                              want + ")");
    data_path = *found;
    index_path = path;
  }
  auto read = fs::ReadFile(data_path);
  if (!read.ok()) return read.error();
  base::ByteView bytes = std::move(read).value();

  const std::string data_ext = Lower(Split(data_path).ext);
  const bool wil = LooksWil(bytes);
  if (index_path.empty() && !wil) {
    if (CrystalVersion(bytes) || (data_ext != ".wzl" && data_ext != ".wil")) {
      if (CrystalVersion(bytes) || data_ext == ".lib") return OpenCrystal(path, std::move(bytes));
      return Failed(path, "unknown library format (not Crystal, WZL or WIL)");
    }
  }
  if (index_path.empty()) {
    const Name d = Split(data_path);
    const std::string want = data_ext == ".wzl" ? ".wzx" : data_ext == ".wil" ? ".wix"
                             : wil                ? ".wix"
                                                  : ".wzx";
    const std::string preferred =
        data_ext == ".wzl" || data_ext == ".wil" ? SwapLast(d.ext, 'x') : want;
    std::optional<std::string> found = FindPartner(d, preferred, want);
    if (!found)
      return Failed(path, "index file " + d.stem + preferred + " not found (also tried any case of " +
                              want + ")");
    index_path = *found;
  }
  return OpenPair(data_path, index_path, std::move(bytes), wil);
}

}  // namespace formats
