#include "exportdir/exportdir.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "base/format.h"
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
    j["width"] = number(f.width);
    j["height"] = number(f.height);
    j["offset_x"] = number(f.offset_x);
    j["offset_y"] = number(f.offset_y);
    j["placement"] = f.has_placement ? Json(PlacementFile(f.index)) : Json(nullptr);
    j["reason"] = f.status == Status::kDamaged ? Json(f.reason) : Json(nullptr);
    list.push_back(std::move(j));
  }
  doc["frames"] = std::move(list);
  return doc.dump(1) + "\n";
}

base::Result<std::vector<Entry>> ReadFramesJson(const std::string& text, const std::string& name) {
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("frames") || !doc["frames"].is_array())
    return base::Error{name + ": not a frames.json as export writes it"};
  // Each frame: an object with a whole index of 0 or more, and its other
  // fields whole numbers, texts or null as export writes them. Anything else
  // is a document of another kind, refused as a whole rather than guessed at.
  const auto wrong = [&](size_t k, const char* what) {
    return base::Error{base::Format("%s: frame entry %zu: %s", name.c_str(), k, what)};
  };
  const nlohmann::json& list = doc["frames"];
  for (size_t k = 0; k < list.size(); ++k) {
    const nlohmann::json& f = list[k];
    if (!f.is_object()) return wrong(k, "not an object");
    if (!f.contains("index") || !f["index"].is_number_integer() || f["index"].get<int64_t>() < 0)
      return wrong(k, "its index is not a whole number of 0 or more");
    for (const char* key : {"width", "height", "offset_x", "offset_y"})
      if (f.contains(key) && !f[key].is_null() && !f[key].is_number_integer())
        return wrong(k, base::Format("%s is not a whole number", key).c_str());
    if (f.contains("file") && !f["file"].is_null() && !f["file"].is_string())
      return wrong(k, "file is not a name");
  }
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
  if (doc.contains("frame_count") && !doc["frame_count"].is_null()) {
    if (!doc["frame_count"].is_number_integer()) return base::Error{name + ": frame_count is not a whole number"};
    const int64_t count = doc["frame_count"].get<int64_t>();
    if (count > std::max(listed, total))
      return base::Error{base::Format("%s: frame_count says %lld frames but it lists %lld", name.c_str(),
                                      static_cast<long long>(count), static_cast<long long>(std::max(listed, total)))};
    total = std::max(total, count);
  }
  std::vector<Entry> entries(static_cast<size_t>(std::max<int64_t>(total, 0)));
  for (const auto& f : list) {
    Entry& e = entries[static_cast<size_t>(f["index"].get<int64_t>())];
    const int64_t i = f["index"].get<int64_t>();
    e.width = integer(f, "width"), e.height = integer(f, "height");
    e.offset_x = integer(f, "offset_x"), e.offset_y = integer(f, "offset_y");
    if (f.contains("file") && f["file"].is_string()) e.file = f["file"].get<std::string>();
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

base::Result<std::vector<Entry>> ReadFolder(Folder& folder) {
  const std::string& dir = folder.Name();
  auto files = folder.Files("");
  if (!files.ok()) return files.error();
  const std::vector<std::string>& names = files.value();
  std::vector<Entry> entries;
  if (std::binary_search(names.begin(), names.end(), std::string(kFramesJson))) {
    auto bytes = folder.Read(kFramesJson, kMaxFramesJsonBytes);
    if (!bytes.ok()) return bytes.error();
    auto read = ReadFramesJson(std::string(bytes.value().str()), dir + "/" + kFramesJson);
    if (!read.ok()) return read.error();
    entries = std::move(read).value();
    // Every file it names must be there, a regular file of the folder.
    for (size_t i = 0; i < entries.size(); ++i)
      if (!entries[i].file.empty() && !std::binary_search(names.begin(), names.end(), entries[i].file))
        return base::Error{base::Format("%s: frame %zu: %s is not a regular file of the folder", dir.c_str(), i,
                                        entries[i].file.c_str())};
  } else {
    for (const std::string& name : names) {
      const auto i = IndexOfFrameFile(name, "png");
      if (!i || *i >= kMaxFrames) continue;
      if (static_cast<size_t>(*i) >= entries.size()) entries.resize(static_cast<size_t>(*i) + 1);
      entries[static_cast<size_t>(*i)].file = name;
    }
    if (entries.empty())
      return base::Error{dir + ": neither frames.json nor frame files named by index (00012.png)"};
  }
  // Placements: those in Placements/ first, then those beside the PNGs.
  auto placed = folder.Files(kPlacementsDir);
  if (!placed.ok()) return placed.error();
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

base::Result<base::ByteView> MemoryFolder::Read(const std::string& name, uint64_t max_bytes) {
  auto it = files_.find(name);
  if (it == files_.end()) return base::Error{"open " + name_ + "/" + name + ": no such file or directory"};
  if (it->second.size() > max_bytes)
    return base::Error{"read " + name_ + "/" + name + ": more than " + std::to_string(max_bytes) + " bytes"};
  return base::ByteView::Adopt(std::vector<uint8_t>(it->second.begin(), it->second.end()));
}

base::Result<std::vector<std::string>> DiskFolder::Files(const std::string& sub) {
  const std::string path = sub.empty() ? dir_ : fs::JoinPath(dir_, sub);
  if (!sub.empty()) {
    if (fs::IsLink(path))
      return base::Error{path + " is a link; pack reads only what lies in the folder it is given"};
    if (!fs::Exists(path)) return std::vector<std::string>{};
  }
  auto names = fs::ListDirectory(path);
  if (!names.ok()) return names.error();
  std::vector<std::string> out;
  for (const std::string& n : names.value()) {
    const std::string p = fs::JoinPath(path, n);
    if (fs::IsRegularName(p)) out.push_back(n);
  }
  return out;
}

base::Result<base::ByteView> DiskFolder::Read(const std::string& name, uint64_t max_bytes) {
  return fs::ReadRegularFile(fs::JoinPath(dir_, name), max_bytes);
}

}  // namespace exportdir
