#include "exportdir/exportdir.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <tuple>

#include "base/format.h"
#include "describe/describe.h"
#include "fs/fs.h"

namespace exportdir {

const char* StatusName(Status s) {
  switch (s) {
    case Status::kExported: return "exported";
    case Status::kEmpty: return "empty";
    case Status::kAbsent: return "absent";
    case Status::kDamaged: return "damaged";
  }
  return "";
}

std::string FrameFile(int64_t index, const char* ext) {
  return base::Format("%05lld.%s", static_cast<long long>(index), ext);
}

std::string PlacementFile(int64_t index) { return std::string(kPlacementsDir) + "/" + FrameFile(index, "txt"); }

std::string PlacementText(int64_t x, int64_t y) {
  return base::Format("%lld\n%lld\n", static_cast<long long>(x), static_cast<long long>(y));
}

std::optional<std::pair<int64_t, int64_t>> ParsePlacement(const std::string& text) {
  long long x = 0, y = 0;
  if (std::sscanf(text.c_str(), "%lld %lld", &x, &y) != 2) return std::nullopt;
  return std::pair<int64_t, int64_t>{x, y};
}

namespace {

// A whole number from `lo` to `hi`, or nothing. A number past int64_t's
// range comes from the parser as unsigned; it is compared as one, never
// converted.
std::optional<int64_t> WholeIn(const nlohmann::json& v, int64_t lo, int64_t hi) {
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    if (hi < 0 || u > static_cast<uint64_t>(hi) || (lo > 0 && u < static_cast<uint64_t>(lo))) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (!v.is_number_integer()) return std::nullopt;
  const int64_t x = v.get<int64_t>();
  if (x < lo || x > hi) return std::nullopt;
  return x;
}

}  // namespace

std::string FramesJson(const Json& library, const std::vector<FrameRecord>& frames) {
  Json doc;
  doc["schema_version"] = kSchemaVersion;
  for (const auto& [key, value] : library.items()) doc[key] = value;
  Json list = Json::array();
  const auto number = [](const std::optional<int64_t>& v) { return v ? Json(*v) : Json(nullptr); };
  for (const FrameRecord& f : frames) {
    Json j;
    j["index"] = f.index;
    j["status"] = StatusName(f.status);
    j["file"] = f.has_file ? Json(FrameFile(f.index, "png")) : Json(nullptr);
    j[describe::kWidth] = number(f.width);
    j[describe::kHeight] = number(f.height);
    j[describe::kOffsetX] = number(f.offset_x);
    j[describe::kOffsetY] = number(f.offset_y);
    j["placement"] = f.has_placement ? Json(PlacementFile(f.index)) : Json(nullptr);
    j["reason"] = f.status == Status::kDamaged ? Json(f.reason) : Json(nullptr);
    j["color_mode"] = f.storage.mode != 0 ? Json(f.storage.mode) : Json(nullptr);
    j["compressed"] = f.storage.compressed >= 0 ? Json(f.storage.compressed == 1) : Json(nullptr);
    list.push_back(std::move(j));
  }
  doc["frames"] = std::move(list);
  return doc.dump(1) + "\n";
}

base::Result<std::vector<Entry>> ReadFramesJson(const std::string& text, const std::string& name,
                                                LibraryFacts* facts) {
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("frames") || !doc["frames"].is_array())
    return base::Error{name + ": not a frames.json as export writes it"};
  // Each frame: an object with a whole index of 0 or more, and its other
  // fields whole numbers, texts or null as export writes them. Anything else
  // is a document of another kind, refused as a whole rather than guessed at.
  const auto wrong = [&](size_t k, const char* what) {
    return base::Error{base::Format("%s: frame entry %zu: %s", name.c_str(), k, what)};
  };
  // The layout's version first: a later one may mean its frames otherwise.
  // A document without one is of the first layout, which export wrote
  // before it carried the key: read as version 1.
  if (doc.contains("schema_version")) {
    const nlohmann::json& v = doc["schema_version"];
    const std::optional<int64_t> version = WholeIn(v, 1, INT64_MAX);
    if (!version)
      return base::Error{base::Format("%s: schema_version %s is not a version of frames.json (1 to %d)", name.c_str(),
                                      describe::Shown(v).c_str(), kSchemaVersion)};
    if (*version > kSchemaVersion)
      return base::Error{base::Format("%s: schema version %lld, written by a later spritekit (this one reads up to %d)",
                                      name.c_str(), static_cast<long long>(*version), kSchemaVersion)};
  }
  const nlohmann::json& list = doc["frames"];
  for (size_t k = 0; k < list.size(); ++k) {
    const nlohmann::json& f = list[k];
    if (!f.is_object()) return wrong(k, "not an object");
    if (!f.contains("index") || !WholeIn(f["index"], 0, INT64_MAX))
      return wrong(k, "its index is not a whole number of 0 or more");
    for (const char* key : {describe::kWidth, describe::kHeight, describe::kOffsetX, describe::kOffsetY})
      if (f.contains(key) && !f[key].is_null() && !f[key].is_number_integer())
        return wrong(k, base::Format("%s is not a whole number", key).c_str());
    if (f.contains("file") && !f["file"].is_null() && !f["file"].is_string())
      return wrong(k, "file is not a name");
    // Sizes and offsets as a library holds them (a record's size fields are
    // 16 bits, its offsets signed 16 bits), so that none is written wrapped.
    const auto index = static_cast<long long>(f["index"].get<int64_t>());
    for (const auto& [key, lo, hi, what] : {std::tuple{describe::kWidth, 0, 65535, "a size (0 to 65535)"},
                                            std::tuple{describe::kHeight, 0, 65535, "a size (0 to 65535)"},
                                            std::tuple{describe::kOffsetX, -32768, 32767, "an offset (-32768 to 32767)"},
                                            std::tuple{describe::kOffsetY, -32768, 32767, "an offset (-32768 to 32767)"}})
      if (f.contains(key) && !f[key].is_null() && !WholeIn(f[key], lo, hi))
        return base::Error{
            base::Format("%s: frame %lld: %s %s is not %s", name.c_str(), index, key, describe::Shown(f[key]).c_str(), what)};
  }
  if (facts != nullptr)
    if (base::Status st = describe::ReadLibrary(doc, name, *facts); !st.ok()) return st.error();
  auto integer = [](const nlohmann::json& f, const char* key) -> int64_t {
    return f.contains(key) && f[key].is_number_integer() ? f[key].get<int64_t>() : 0;
  };
  // As many frames as it lists, up to its highest index: a count it states
  // beyond both is a document that contradicts itself, refused before
  // anything is made of it.
  const int64_t listed = static_cast<int64_t>(list.size());
  int64_t total = 0;
  for (const auto& f : list) {
    const int64_t i = f["index"].get<int64_t>();
    if (i >= kMaxFrames) return base::Error{name + ": too many frames"};
    total = std::max(total, i + 1);
  }
  if (total - listed > kMaxUnlisted)
    return base::Error{base::Format("%s: frames up to index %lld, %lld of them listed: at most %lld may be left out",
                                    name.c_str(), static_cast<long long>(total - 1),
                                    static_cast<long long>(listed), static_cast<long long>(kMaxUnlisted))};
  if (doc.contains("frame_count") && !doc["frame_count"].is_null()) {
    if (!doc["frame_count"].is_number_integer()) return base::Error{name + ": frame_count is not a whole number"};
    const std::optional<int64_t> counted = WholeIn(doc["frame_count"], 0, INT64_MAX);
    if (!counted)
      return base::Error{
          base::Format("%s: frame_count %s is not a number of frames", name.c_str(), describe::Shown(doc["frame_count"]).c_str())};
    const int64_t count = *counted;
    if (count > std::max(listed, total))
      return base::Error{base::Format(
          "%s: frame_count says %lld frames but it lists %lld (an export of a range?); pack makes a library of "
          "every frame: pack a whole export, or put frames back with 'spritekit edit LIB --replace N PNG'",
          name.c_str(), static_cast<long long>(count), static_cast<long long>(std::max(listed, total)))};
    total = std::max(total, count);
  }
  std::vector<Entry> entries(static_cast<size_t>(std::max<int64_t>(total, 0)));
  std::vector<bool> listed_at(entries.size(), false);
  for (size_t k = 0; k < list.size(); ++k) {
    const nlohmann::json& f = list[k];
    const int64_t i = f["index"].get<int64_t>();
    // One entry an index: of two, neither can be taken for the frame.
    if (listed_at[static_cast<size_t>(i)]) {
      size_t first = 0;
      while (list[first]["index"].get<int64_t>() != i) ++first;
      return base::Error{base::Format("%s: frame entry %zu: index %lld is listed already, by frame entry %zu",
                                      name.c_str(), k, static_cast<long long>(i), first)};
    }
    listed_at[static_cast<size_t>(i)] = true;
    Entry& e = entries[static_cast<size_t>(i)];
    e.width = integer(f, describe::kWidth), e.height = integer(f, describe::kHeight);
    e.offset_x = integer(f, describe::kOffsetX), e.offset_y = integer(f, describe::kOffsetY);
    if (f.contains("file") && f["file"].is_string()) e.file = f["file"].get<std::string>();
    e.absent = f.contains("status") && f["status"] == StatusName(Status::kAbsent);
    const int64_t mode = integer(f, "color_mode");
    if (mode > 0 && mode <= 0xFFFF) e.storage.mode = static_cast<int>(mode);
    if (f.contains("compressed") && f["compressed"].is_boolean()) e.storage.compressed = f["compressed"].get<bool>();
    if (!e.file.empty() && !PlainName(e.file))
      return base::Error{base::Format("%s: frame %lld names %s, which is not a file of this folder", name.c_str(),
                                      static_cast<long long>(i), e.file.c_str())};
  }
  return entries;
}

bool PlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
  return true;
}

std::optional<int64_t> IndexOfFrameFile(const std::string& name, const char* ext) {
  const std::string lower = base::AsciiLower(name);
  const std::string suffix = std::string(".") + ext;
  if (!lower.ends_with(suffix) || lower.size() == suffix.size()) return std::nullopt;
  int64_t v = 0;
  const char* end = name.data() + name.size() - suffix.size();
  auto [p, ec] = std::from_chars(name.data(), end, v);
  if (ec != std::errc() || p != end || v < 0) return std::nullopt;
  return v;
}

base::Result<std::vector<Entry>> ReadFolder(Folder& folder, LibraryFacts* facts) {
  const std::string& dir = folder.Name();
  auto files = folder.Files("");
  if (!files.ok()) return files.error();
  const std::vector<std::string>& names = files.value();
  // What pack would read under a name that is not a regular file there is
  // refused: taken for missing, it would make a library of other frames or
  // offsets without a word.
  const auto refuse = [&dir](const std::string& rel, const std::string& what) {
    return base::Error{base::Format("%s/%s is %s, not a regular file; pack reads only the folder's own regular files",
                                    dir.c_str(), rel.c_str(), what.c_str())};
  };
  auto others = folder.NotFiles("");
  if (!others.ok()) return others.error();
  const bool has_json = std::binary_search(names.begin(), names.end(), std::string(kFramesJson));
  for (const auto& [name, what] : others.value())
    if (name == kFramesJson || IndexOfFrameFile(name, "txt") || (!has_json && IndexOfFrameFile(name, "png")))
      return refuse(name, what);
  std::vector<Entry> entries;
  if (has_json) {
    auto bytes = folder.Read(kFramesJson, kMaxFramesJsonBytes);
    if (!bytes.ok()) return bytes.error();
    auto read = ReadFramesJson(std::string(bytes.value().str()), dir + "/" + kFramesJson, facts);
    if (!read.ok()) return read.error();
    entries = std::move(read).value();
    // Every file it names must be there, a regular file of the folder.
    for (size_t i = 0; i < entries.size(); ++i)
      if (!entries[i].file.empty() && !std::binary_search(names.begin(), names.end(), entries[i].file))
        return base::Error{base::Format("%s: frame %zu: %s is not a regular file of the folder", dir.c_str(), i,
                                        entries[i].file.c_str())};
  } else {
    // The count first, then the entries: their number is checked before
    // any is made.
    int64_t total = 0, given = 0;
    for (const std::string& name : names) {
      const auto i = IndexOfFrameFile(name, "png");
      if (!i || *i >= kMaxFrames) continue;
      total = std::max(total, *i + 1);
      ++given;
    }
    if (total - given > kMaxUnlisted)
      return base::Error{base::Format("%s: frame files up to index %lld, %lld of them there: at most %lld may be left out",
                                      dir.c_str(), static_cast<long long>(total - 1), static_cast<long long>(given),
                                      static_cast<long long>(kMaxUnlisted))};
    entries.resize(static_cast<size_t>(total));
    for (const std::string& name : names) {
      const auto i = IndexOfFrameFile(name, "png");
      if (!i || *i >= kMaxFrames) continue;
      entries[static_cast<size_t>(*i)].file = name;
    }
    if (entries.empty())
      return base::Error{dir + ": neither frames.json nor frame files named by index (00012.png)"};
  }
  // Placements: those in Placements/ first, then those beside the PNGs.
  auto placed = folder.Files(kPlacementsDir);
  if (!placed.ok()) return placed.error();
  auto placed_others = folder.NotFiles(kPlacementsDir);
  if (!placed_others.ok()) return placed_others.error();
  for (const auto& [name, what] : placed_others.value())
    if (IndexOfFrameFile(name, "txt")) return refuse(std::string(kPlacementsDir) + "/" + name, what);
  std::vector<bool> done(entries.size(), false);
  const auto apply = [&](const std::string& sub, const std::vector<std::string>& list) -> base::Status {
    for (const std::string& name : list) {
      const auto i = IndexOfFrameFile(name, "txt");
      if (!i || static_cast<size_t>(*i) >= entries.size() || done[static_cast<size_t>(*i)]) continue;
      const std::string rel = sub.empty() ? name : sub + "/" + name;
      auto text = folder.Read(rel, kMaxPlacementBytes);
      if (!text.ok()) return text.error();
      auto at = ParsePlacement(std::string(text.value().str()));
      if (!at) return base::Error{dir + "/" + rel + ": expected the offset X on the first line and Y on the second"};
      entries[static_cast<size_t>(*i)].offset_x = at->first;
      entries[static_cast<size_t>(*i)].offset_y = at->second;
      done[static_cast<size_t>(*i)] = true;
    }
    return std::nullopt;
  };
  if (base::Status st = apply(kPlacementsDir, placed.value()); !st.ok()) return st.error();
  if (base::Status st = apply("", names); !st.ok()) return st.error();
  return entries;
}

base::Result<std::vector<std::string>> MemoryFolder::Files(const std::string& sub) {
  std::vector<std::string> out;
  const std::string prefix = sub.empty() ? "" : sub + "/";
  for (const auto& [name, bytes] : files_) {
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = name.substr(prefix.size());
    if (rest.find('/') == std::string::npos) out.push_back(rest);
  }
  return out;
}

base::Result<Folder::Others> MemoryFolder::NotFiles(const std::string& sub) {
  Others out;
  const std::string prefix = sub.empty() ? "" : sub + "/";
  for (const auto& [name, what] : others_) {
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = name.substr(prefix.size());
    if (rest.find('/') == std::string::npos) out.emplace_back(rest, what);
  }
  return out;
}

base::Result<base::ByteView> MemoryFolder::Read(const std::string& name, uint64_t max_bytes) {
  auto it = files_.find(name);
  if (it == files_.end()) return base::Error{"open " + name_ + "/" + name + ": no such file or directory"};
  if (it->second.size() > max_bytes)
    return base::Error{"read " + name_ + "/" + name + ": more than " + std::to_string(max_bytes) + " bytes"};
  return base::ByteView::Adopt(std::vector<uint8_t>(it->second.begin(), it->second.end()));
}

base::Result<Folder::Others> DiskFolder::List(const std::string& sub) {
  const std::string path = sub.empty() ? dir_ : fs::JoinPath(dir_, sub);
  if (!sub.empty()) {
    if (fs::IsLink(path))
      return base::Error{path + " is a link; pack reads only what lies in the folder it is given"};
    if (!fs::Exists(path)) return Others{};
  }
  auto names = fs::ListDirectory(path);
  if (!names.ok()) return names.error();
  Others out;
  for (const std::string& n : names.value()) {
    const std::string p = fs::JoinPath(path, n);
    if (fs::IsRegularName(p)) {
      out.emplace_back(n, "");
    } else if (std::string what = fs::NonRegularKind(p); !what.empty()) {
      out.emplace_back(n, std::move(what));  // a name gone meanwhile is neither
    }
  }
  return out;
}

base::Result<std::vector<std::string>> DiskFolder::Files(const std::string& sub) {
  auto all = List(sub);
  if (!all.ok()) return all.error();
  std::vector<std::string> out;
  for (const auto& [name, what] : all.value())
    if (what.empty()) out.push_back(name);
  return out;
}

base::Result<Folder::Others> DiskFolder::NotFiles(const std::string& sub) {
  auto all = List(sub);
  if (!all.ok()) return all.error();
  Others out;
  for (auto& [name, what] : all.value())
    if (!what.empty()) out.emplace_back(std::move(name), std::move(what));
  return out;
}

base::Result<base::ByteView> DiskFolder::Read(const std::string& name, uint64_t max_bytes) {
  return fs::ReadRegularFile(fs::JoinPath(dir_, name), max_bytes);
}

}  // namespace exportdir
