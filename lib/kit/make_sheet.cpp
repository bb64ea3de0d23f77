// The sheet job: the frames packed onto one RGBA sheet (or pages OUT-1.png,
// OUT-2.png, ... when they do not fit on one of the largest size),
// described in one of the sheet data formats (lib/sheet): a document per
// page (OUT.json, OUT-1.json, ...) or one for all (OUT.json, OUT.tres,
// OUT.atlas).
//
// The frames are decoded twice: once to measure them (what of each is
// stored, and which are alike), and again page by page to draw the pages,
// so that only one page is held at a time however many frames there are.
#include "kit/make_sheet.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/format.h"
#include "codec/encode.h"
#include "compose/compose.h"
#include "kit/paths.h"
#include "sheet/data_formats.h"
#include "sheet/sheet.h"

namespace kit {
namespace {

// The names a sheet is written under, from -o and --data as given (never
// changed, case kept). Pages: OUT.png, then OUT-1.png, OUT-2.png ...; or,
// when the name holds {n}, the page's number there from 0 (walk-{n}.png:
// walk-0.png, walk-1.png ...). Documents: --data likewise (per page for
// the per-page formats), by default the page's name with the format's
// extension for .png; "-" is standard output.
class SheetNames {
 public:
  SheetNames(std::string page, std::string data, const sheet::DataFormat& format)
      : page_(std::move(page)), data_(std::move(data)), format_(format) {
    if (data_.empty()) {
      data_ = page_.substr(0, page_.size() - 4) + std::string(format.extension);
      // One document for every page: named after the pages without their number.
      if (!format.per_page) data_ = WithoutNumber(data_);
    }
  }

  // Why -o and --data cannot name a sheet, or empty.
  static std::string Refusal(const std::string& page, const std::string& data, const sheet::DataFormat& format,
                             const Output& out) {
    if (page == "-")
      return "-o -: a sheet is pages and a document; -o names its first page (OUT.png), --data - sends the "
             "document to standard output";
    if (!base::AsciiLower(page).ends_with(".png"))
      return "-o " + page + ": the pages of a sheet are PNG; -o names the first, ending in .png";
    if (data.empty() || data == "-") return {};
    if (data.back() == '/' || data.back() == '\\' || out.IsFolder(data)) return "--data " + data + " is a folder; it names the sheet's document";
    const std::string lower = base::AsciiLower(BaseName(data));
    for (const sheet::DataFormat& f : sheet::DataFormats())
      if (f.extension != format.extension && lower.ends_with(f.extension))
        return base::Format("--data %s names a %.*s document; --format %.*s writes %.*s", data.c_str(),
                            static_cast<int>(f.extension.size()), f.extension.data(),
                            static_cast<int>(format.name.size()), format.name.data(),
                            static_cast<int>(format.extension.size()), format.extension.data());
    if (!format.per_page && data.find("{n}") != std::string::npos)
      return "--data " + data + ": the " + std::string(format.name) + " format writes one document for every page";
    if (base::AsciiLower(data) == base::AsciiLower(page)) return "--data " + data + " is the sheet's page";
    return {};
  }

  std::string Page(size_t p) const { return Numbered(page_, p); }
  bool DocumentToStdout() const { return data_ == "-"; }
  // Page p's document (per-page formats), or the one document.
  std::string Document(size_t p) const { return Numbered(data_, p); }
  // Phaser's texture key: the document's name without its extension.
  std::string Key() const {
    std::string name = BaseName(DocumentToStdout() ? WithoutNumber(page_.substr(0, page_.size() - 4)) : data_);
    if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
  }
  // How a document refers to page p: its path from the document's folder.
  std::string PageFromDocument(size_t p) const {
    return DocumentToStdout() ? Page(p) : RelativePath(Page(p), Document(0));
  }

 private:
  static std::string Numbered(const std::string& name, size_t p) {
    if (const size_t at = name.find("{n}"); at != std::string::npos)
      return name.substr(0, at) + std::to_string(p) + name.substr(at + 3);
    if (p == 0 || name == "-") return name;
    const size_t slash = name.find_last_of("/\\");
    const size_t dot = name.rfind('.');
    const size_t cut = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1) ? dot : name.size();
    return base::Format("%s-%zu%s", name.substr(0, cut).c_str(), p, name.substr(cut).c_str());
  }
  // "walk-{n}.json" -> "walk.json": {n} and a separator before it go.
  static std::string WithoutNumber(std::string name) {
    const size_t at = name.find("{n}");
    if (at == std::string::npos) return name;
    const size_t from = at > 0 && std::string_view("-_.").find(name[at - 1]) != std::string_view::npos ? at - 1 : at;
    return name.erase(from, at + 3 - from);
  }

  std::string page_, data_;
  const sheet::DataFormat& format_;
};

}  // namespace

namespace {
JobResult Make(const SheetOptions& o, Reporter& reporter, Output& out);
}  // namespace

JobResult MakeSheet(const SheetOptions& o, Reporter& reporter, Output& out) {
  return Cancellable(reporter, out, [&] { return Make(o, reporter, out); });
}

namespace {

JobResult Make(const SheetOptions& o, Reporter& reporter, Output& out) {
  JobResult job;
  Json& result = job.document;
  int status = kOk;
  const auto end = [&job](int s) {
    job.status = s;
    return std::move(job);
  };
  const sheet::DataFormat& format = *sheet::FindDataFormat(o.format);
  if (const std::string why = SheetNames::Refusal(o.output, o.data, format, out); !why.empty()) {
    reporter.Problem(why);
    return end(kUsage);
  }
  if (o.stdout_taken && o.data == "-") {
    reporter.Problem("--data - and --json both write to standard output: give --data a file name");
    return end(kUsage);
  }
  const SheetNames names(o.output, o.data, format);
  // A plain range without layers is the frames one by one, as `export`
  // writes them, placeholders included; animations leave them out.
  const bool keep_placeholders = o.frames.placeholders || (!o.frames.Grouped() && o.frames.layers.empty());
  auto opened = OpenAnimations(o.library, o.frames, keep_placeholders, "to put on a sheet", reporter, status);
  if (!opened.ok()) return end(status);
  const OpenedAnimations& lib = opened.value();

  // Each name once, in the order of the animations; a frame in two
  // animations (or named twice) is stored under its first name.
  std::vector<AnimFrame> frames;
  struct Tagged {
    const Animation* animation;
    std::vector<size_t> members;  // in `frames`
  };
  std::vector<Tagged> tagged;
  {
    std::unordered_map<std::string, size_t> number;
    for (const Animation& a : lib.animations) {
      if (!a.name.empty()) tagged.push_back({&a, {}});
      for (const AnimFrame& f : a.frames) {
        auto [it, fresh] = number.try_emplace(f.name, frames.size());
        if (fresh) frames.push_back(f);
        if (!a.name.empty()) tagged.back().members.push_back(it->second);
      }
    }
  }

  sheet::Options so;
  so.trim = !o.no_trim;
  so.merge_duplicates = !o.no_merge;
  so.extrude = o.extrude;
  so.scale = o.scale;
  so.pack.max_width = so.pack.max_height = o.max_size;
  so.pack.padding = o.padding;
  so.pack.border = o.border;
  so.pack.power_of_two = o.power_of_two;

  // First pass: what each frame stores, measured where it is decoded.
  std::vector<int64_t> added(frames.size(), -1);  // the builder's number of each frame
  std::vector<int64_t> index_of;                  // and the frame index of each of those
  sheet::Builder builder(so);
  std::string failure;
  const std::string label = BaseName(names.Page(0));
  int64_t damaged = 0, steps = 0;
  const int64_t frame_count = static_cast<int64_t>(frames.size());
  {
    std::vector<DrawnFrame> drawn;
    drawn.reserve(frames.size());
    for (const AnimFrame& f : frames) drawn.push_back(lib.Drawn(f.index));
    std::vector<sheet::Measure> measures(frames.size());
    // One bar over both passes: every frame measured, then drawn.
    reporter.Start(label, 2 * frame_count);
    FrameProblems problems(reporter);
    damaged = compose::DecodeInOrder(
        drawn, problems,
        [&](size_t k, const DrawnFrame& d, const uint8_t*) {
          const base::Status st = builder.Add(frames[k].name, d.width, d.height, d.offset_x, d.offset_y, measures[k]);
          if (!st.ok() && failure.empty()) failure = st.error().text;
          if (st.ok()) added[k] = static_cast<int64_t>(index_of.size()), index_of.push_back(frames[k].index);
          reporter.Step(++steps);
          StopIfCancelled(reporter);
        },
        [&](size_t k, const uint8_t* rgba) {
          measures[k] = sheet::MeasureFrame(rgba, drawn[k].width, drawn[k].height, so.trim);
        });
  }
  steps = 2 * frame_count - static_cast<int64_t>(builder.size());  // the damaged are drawn no more
  if (!failure.empty()) {
    reporter.Problem(failure);
    return end(kDamaged);
  }
  // Animations hold the frames stored (damaged ones left out).
  for (const Tagged& t : tagged) {
    sheet::Animation a{t.animation->name, {}, DelayOf(*t.animation, o.rate.text, o.rate.given)};
    for (size_t k : t.members)
      if (added[k] >= 0) a.frames.push_back(added[k]);
    if (!a.frames.empty()) builder.AddAnimation(std::move(a));
  }
  std::vector<Tagged>().swap(tagged);
  std::vector<int64_t>().swap(added);
  std::vector<AnimFrame>().swap(frames);
  if (builder.size() == 0) {
    reporter.Problem(lib.lib.path + ": no frame could be decoded");
    return end(kDamaged);
  }

  // One document on standard output holds one page, known once packed.
  if (names.DocumentToStdout() && format.per_page) {
    base::Result<sheet::Sheet> packed = builder.Finish();
    if (packed.ok() && packed.value().pages.size() > 1) {
      reporter.Problem(base::Format("--data -: the sheet takes %zu pages, each with its document; --data FILE%.*s "
                                   "names them, or a larger --max-size puts the frames on one page",
                                   packed.value().pages.size(), static_cast<int>(format.extension.size()),
                                   format.extension.data()));
      return end(kUsage);
    }
  }
  for (const std::string& file : {names.Page(0), names.DocumentToStdout() ? std::string() : names.Document(0)})
    if (base::Status st = out.MakeParentFolders(file); !st.ok()) {
      reporter.Problem(st.error().text);
      return end(kDamaged);
    }
  // Second pass: each page drawn from its frames, written, and let go.
  uint64_t bytes = 0;
  bool decode_failed = false, write_failed = false;
  auto fetch = [&](const std::vector<int64_t>& needs, const sheet::DrawFrame& draw) -> base::Status {
    std::vector<DrawnFrame> subset;
    subset.reserve(needs.size());
    for (int64_t n : needs) subset.push_back(lib.Drawn(index_of[static_cast<size_t>(n)]));
    bool go = true;
    FrameProblems problems(reporter);
    const int64_t lost = compose::DecodeInOrder(subset, problems, [&](size_t j, const DrawnFrame& d, const uint8_t* rgba) {
      if (go) go = draw(needs[j], rgba, d.width, d.height);
      reporter.Step(std::min(++steps, 2 * frame_count - 1));
      StopIfCancelled(reporter);
    });
    if (lost > 0) {
      decode_failed = true;
      return base::Error{"a frame that decoded before no longer does"};
    }
    return std::nullopt;
  };
  auto take = [&](int64_t page, const sheet::PagePainter& painted) -> base::Status {
    std::vector<uint8_t> png;
    base::MemorySink png_sink(png);
    write_failed = true;
    if (base::Status st = codec::EncodePNGRGBA(painted.Pixels().data(), static_cast<size_t>(painted.width()),
                                               static_cast<size_t>(painted.height()), png_sink);
        !st.ok())
      return st;
    const std::string path = names.Page(static_cast<size_t>(page));
    if (base::Status st = out.WriteFile(path, png.data(), png.size()); !st.ok()) return st;
    write_failed = false;
    bytes += png.size();
    return std::nullopt;
  };
  base::Result<sheet::Sheet> made = sheet::Make(builder, fetch, take);
  if (made.ok()) reporter.Step(2 * frame_count);
  reporter.Finish();
  if (!made.ok()) {
    if (decode_failed) return end(kDamaged);  // reported frame by frame
    if (!write_failed) {  // the packer's: a frame larger than a page
      reporter.Problem(lib.lib.path + ": " + made.error().text);
      return end(kUsage);
    }
    reporter.Problem(made.error().text);
    return end(kDamaged);
  }
  sheet::Sheet s = std::move(made).value();
  // Each frame's index in the library, for the documents (the sheet's frames are in the order added).
  for (size_t k = 0; k < s.frames.size() && k < index_of.size(); ++k) s.frames[k].index = index_of[k];

  sheet::Files files;
  files.stem = names.Key();
  files.delay = DelayOf(Animation{}, o.rate.text, o.rate.given);
  for (size_t p = 0; p < s.pages.size(); ++p) files.images.push_back(names.PageFromDocument(p));
  const size_t documents = format.per_page ? s.pages.size() : 1;
  for (size_t p = 0; p < documents; ++p) files.documents.push_back(BaseName(names.Document(p)));
  if (names.DocumentToStdout() && documents > 1) {
    reporter.Problem("--data -: the sheet took several pages, each with its document; give --data a file name");
    return end(kDamaged);
  }
  result["pages"] = Json::array();
  for (size_t p = 0; p < s.pages.size(); ++p) {
    Json page = FileJson(out, names.Page(p));
    page["width"] = s.pages[p].width;
    page["height"] = s.pages[p].height;
    result["pages"].push_back(std::move(page));
  }
  result["documents"] = Json::array();
  for (size_t p = 0; p < documents; ++p) {
    const std::string text = format.write(s, files, format.per_page ? static_cast<int64_t>(p) : -1);
    const base::Status st = out.WriteFile(names.DocumentToStdout() ? "-" : names.Document(p), text);
    if (!st.ok()) {
      reporter.Problem(st.error().text);
      return end(kDamaged);
    }
    if (!names.DocumentToStdout()) result["documents"].push_back(FileJson(out, names.Document(p)));
    bytes += text.size();
  }
  int64_t distinct = 0;
  for (const sheet::SheetFrame& f : s.frames) distinct += f.same_as < 0;
  result["format"] = std::string(format.name);
  result["frames"] = s.frames.size();
  result["distinct"] = distinct;
  result["fill"] = sheet::FillRatio(s);
  result["bytes"] = bytes;
  reporter.Info(base::Format("%s: %zu frames (%lld distinct) on %zu page%s, fill %.1f %%, %llu bytes written",
                            label.c_str(), s.frames.size(), static_cast<long long>(distinct), s.pages.size(),
                            s.pages.size() == 1 ? "" : "s", 100 * sheet::FillRatio(s),
                            static_cast<unsigned long long>(bytes)));
  return end(damaged > 0 ? kDamaged : kOk);
}

}  // namespace

}  // namespace kit
