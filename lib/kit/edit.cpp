#include "kit/edit.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/format.h"
#include "codec/png_read.h"
#include "fs/fs.h"
#include "kit/libraries.h"
#include "kit/paths.h"
#include "kit/select.h"
#include "library/decode.h"
#include "library/limits.h"

namespace kit {

std::optional<int64_t> ParseIndex(const std::string& s) {
  auto r = ParseRange(s);
  if (!r || r->first != r->last || s.find('-') != std::string::npos) return std::nullopt;
  return r->first;
}

std::optional<Offsets> ParseOffsets(const std::string& s) {
  long long x = 0, y = 0;
  char tail = 0;
  if (std::sscanf(s.c_str(), "%lld,%lld%c", &x, &y, &tail) != 2) return std::nullopt;
  return Offsets{x, y};
}

namespace {

// The most a PNG given to edit may hold, as for pack.
constexpr uint64_t kMaxPngBytes = uint64_t{2} << 30;

// The frame table follows frames that move up: an action from `at` on
// starts `by` frames later.
std::vector<library::Action> MovedUp(std::vector<library::Action> table, int64_t at, int64_t by) {
  for (library::Action& a : table) {
    if (a.start >= at) a.start = static_cast<int32_t>(a.start + by);
    if (a.effect_count > 0 && a.effect_start >= at) a.effect_start = static_cast<int32_t>(a.effect_start + by);
  }
  return table;
}

std::string Frames(int64_t a, int64_t b) {
  return a == b ? base::Format("frame %lld", static_cast<long long>(a))
                : base::Format("frames %lld to %lld", static_cast<long long>(a), static_cast<long long>(b));
}

// Reads and decodes a PNG the options name.
void ReadPng(const std::string& path, Made& m) {
  auto bytes = fs::ReadRegularFile(path, kMaxPngBytes);
  if (!bytes.ok()) {
    m.error = bytes.error().text;
    return;
  }
  DecodePng(path, bytes.value().data(), bytes.value().size(), m);
}

}  // namespace

void DecodePng(const std::string& name, const uint8_t* data, size_t size, Made& m) {
  if (base::Status st =
          codec::DecodePNGRGBA(data, size, 65535, m.in.width, m.in.height, m.rgba, library::Limits{}.frame_pixels);
      !st.ok())
    m.error = name + ": " + st.error().text;
}

namespace {

// What the six plans share: the library, what is asked, the plan so far.
struct Planning {
  const EditOptions& o;
  const library::LibFile& lib;
  Reporter& reporter;
  EditPlan& plan;
  int64_t total;
  std::optional<Offsets> given;  // --offset

  int Refuse(const std::string& why) const {
    reporter.Problem(why);
    return kUsage;
  }
  int OutOf(const std::string& name, int64_t n, int64_t frames) const {
    return Refuse(base::Format("%s: no frame %lld (it has %lld, 0 to %lld)", name.c_str(), static_cast<long long>(n),
                               static_cast<long long>(frames), static_cast<long long>(frames - 1)));
  }
};

int PlanReplace(const Planning& p) {
  const int64_t n = *ParseIndex(p.o.replace[0]);
  if (n >= p.total) return p.OutOf(p.o.library, n, p.total);
  Step& s = p.plan.steps[static_cast<size_t>(n)];
  s.kind = Step::Kind::kPng;
  s.png = p.o.replace[1];
  s.offsets = p.given;
  p.plan.what = base::Format("frame %lld replaced", static_cast<long long>(n));
  return kOk;
}

int PlanAppend(const Planning& p) {
  for (const std::string& png : p.o.append) {
    Step s;
    s.kind = Step::Kind::kPng;
    s.png = png;
    s.offsets = p.given.value_or(Offsets{0, 0});
    p.plan.steps.push_back(std::move(s));
  }
  const auto added = static_cast<int64_t>(p.o.append.size());
  p.plan.what = Frames(p.total, p.total + added - 1) + " appended";
  return kOk;
}

int PlanInsert(const Planning& p) {
  const EditOptions& o = p.o;
  const int64_t n = *ParseIndex(o.insert);
  if (n > p.total)
    return p.Refuse(base::Format("%s: --insert %lld lies past its end (%lld frames: 0 to %lld)", o.library.c_str(),
                                 static_cast<long long>(n), static_cast<long long>(p.total),
                                 static_cast<long long>(p.total)));
  if (o.count < 1 || o.count > (int64_t{1} << 20)) return p.Refuse("--count is a number of frames from 1 to 1048576");
  std::vector<Step> blanks(static_cast<size_t>(o.count));
  for (Step& b : blanks) b.kind = Step::Kind::kBlank;
  p.plan.steps.insert(p.plan.steps.begin() + n, blanks.begin(), blanks.end());
  library::Container& keep = p.plan.keep;
  if (keep.frame_table) keep.frame_table = MovedUp(*keep.frame_table, n, o.count);
  p.plan.what = base::Format("%lld blank %s inserted at %lld", static_cast<long long>(o.count),
                             o.count == 1 ? "frame" : "frames", static_cast<long long>(n));
  return kOk;
}

int PlanDelete(const Planning& p) {
  const IndexRange r = *ParseRange(p.o.remove);
  const int64_t last = r.last == INT64_MAX ? p.total - 1 : r.last;
  if (r.first >= p.total) return p.OutOf(p.o.library, r.first, p.total);
  if (last >= p.total) return p.OutOf(p.o.library, last, p.total);
  for (int64_t i = r.first; i <= last; ++i) p.plan.steps[static_cast<size_t>(i)].kind = Step::Kind::kBlank;
  p.plan.what = Frames(r.first, last) + " blanked";
  return kOk;
}

int PlanSetOffset(const Planning& p) {
  const int64_t n = *ParseIndex(p.o.set_offset[0]);
  if (n >= p.total) return p.OutOf(p.o.library, n, p.total);
  if (p.lib.GetImage(n) == nullptr)
    return p.Refuse(base::Format("%s: frame %lld is absent: it has no offsets", p.o.library.c_str(),
                                 static_cast<long long>(n)));
  const Offsets at = *ParseOffsets(p.o.set_offset[1]);
  p.plan.steps[static_cast<size_t>(n)].offsets = at;
  p.plan.what = base::Format("frame %lld placed at (%lld, %lld)", static_cast<long long>(n),
                             static_cast<long long>(at.first), static_cast<long long>(at.second));
  return kOk;
}

int PlanFrom(const Planning& p, const OpenOther& open_other) {
  const EditOptions& o = p.o;
  auto got = open_other(o.from);
  if (!got.ok()) {
    p.reporter.Problem(got.error().text);
    return kDamaged;
  }
  std::optional<library::Opened>& other = p.plan.other;
  other = std::move(got).value();
  const int64_t frames = other->lib->GetTotal();
  IndexRange r{0, INT64_MAX};
  if (!o.range.empty()) r = *ParseRange(o.range);
  const int64_t last = r.last == INT64_MAX ? frames - 1 : r.last;
  if (r.first >= frames) return p.OutOf(o.from, r.first, frames);
  if (last >= frames) return p.OutOf(o.from, last, frames);
  const int64_t at = o.at.empty() ? p.total : *ParseIndex(o.at);
  if (at > p.total)
    return p.Refuse(base::Format("%s: --at %lld lies past its end (%lld frames: 0 to %lld)", o.library.c_str(),
                                 static_cast<long long>(at), static_cast<long long>(p.total),
                                 static_cast<long long>(p.total)));
  const int64_t n = last - r.first + 1;
  std::vector<Step>& steps = p.plan.steps;
  if (static_cast<int64_t>(steps.size()) < at + n) steps.resize(static_cast<size_t>(at + n));
  for (int64_t k = 0; k < n; ++k) {
    Step& s = steps[static_cast<size_t>(at + k)];
    s = Step{};
    s.kind = Step::Kind::kOther;
    s.from = r.first + k;
  }
  p.plan.what =
      Frames(r.first, last) + " of " + BaseName(o.from) + base::Format(" put at %lld", static_cast<long long>(at));
  return kOk;
}

}  // namespace

int PlanEdit(const EditOptions& o, const library::Opened& opened, const OpenOther& open_other, Reporter& reporter,
             EditPlan& plan) {
  const library::LibFile& lib = *opened.lib;
  const library::Format& format = *opened.format;
  if (format.writer == nullptr) {
    reporter.Problem(o.library + ": spritekit does not write " + std::string(format.title) + " libraries");
    return kUsage;
  }
  const int64_t total = lib.GetTotal();
  plan.steps.assign(static_cast<size_t>(total), Step{});
  for (int64_t i = 0; i < total; ++i) plan.steps[static_cast<size_t>(i)].from = i;
  plan.keep = lib.GetContainer();
  const Planning p{o, lib, reporter, plan, total, o.offset.empty() ? std::nullopt : ParseOffsets(o.offset)};
  if (!o.replace.empty()) return PlanReplace(p);
  if (!o.append.empty()) return PlanAppend(p);
  if (!o.insert.empty()) return PlanInsert(p);
  if (!o.remove.empty()) return PlanDelete(p);
  if (!o.set_offset.empty()) return PlanSetOffset(p);
  return PlanFrom(p, open_other);
}

WriteJob EditJob(const EditOptions& o, const EditPlan& plan, const Destination& dest, const PngReader& read_png) {
  const std::vector<Step>& steps = plan.steps;
  const library::LibFile& other_lib = plan.other ? *plan.other->lib : *dest.existing->lib;
  const bool same_format = plan.other && plan.other->format == dest.format;
  WriteJob job;
  job.frames = steps.size();
  job.options.keep = plan.keep;
  job.options.new_mode = o.mode;
  job.exact = o.exact;
  job.light = std::count_if(steps.begin(), steps.end(), [](const Step& s) {
                return s.kind == Step::Kind::kPng || s.kind == Step::Kind::kOther;
              }) <= 16;
  job.cost = [&steps, &other_lib](size_t k) -> int64_t {
    const Step& s = steps[k];
    if (s.kind == Step::Kind::kPng) return int64_t{64} << 20;
    if (s.kind != Step::Kind::kOther) return 0;
    const library::LibImage* f = other_lib.GetImage(s.from);
    const auto need = f ? f->DecodeNeeds(library::Target::kRGBA8, library::Limits{}) : std::nullopt;
    return need ? static_cast<int64_t>(*need) * 2 : 0;
  };
  job.make = [&steps, &other_lib, &dest, same_format, from = o.from, read_png](size_t k) {
    const Step& s = steps[k];
    Made m;
    const library::LibImage* mine = s.from >= 0 ? dest.existing->lib->GetImage(s.from) : nullptr;
    switch (s.kind) {
      case Step::Kind::kKeep:
        if (mine == nullptr) {
          m.kind = Made::Kind::kAbsent;
        } else {
          m.kind = Made::Kind::kKeep;
          m.keep = mine;
          m.offsets = s.offsets;
        }
        break;
      case Step::Kind::kBlank:
        m.kind = Made::Kind::kEmpty;
        break;
      case Step::Kind::kPng: {
        m.kind = Made::Kind::kPixels;
        // A replaced frame keeps its placement and the way it was stored.
        const Offsets at = s.offsets.value_or(mine ? Offsets{mine->GetOffsetX(), mine->GetOffsetY()} : Offsets{0, 0});
        m.in.offset_x = at.first, m.in.offset_y = at.second;
        if (mine != nullptr) m.in.storage = mine->GetStorage();
        read_png(s.png, m);
        break;
      }
      case Step::Kind::kOther: {
        const library::LibImage* f = other_lib.GetImage(s.from);
        if (f == nullptr) {
          m.kind = Made::Kind::kAbsent;
          break;
        }
        m.in.offset_x = f->GetOffsetX(), m.in.offset_y = f->GetOffsetY();
        // A damaged frame goes on to be decoded, which fails with its reason.
        if (library::StateOf(f) == library::FrameState::kEmpty) {
          m.in.width = f->GetWidth() <= 0 || f->GetHeight() <= 0 ? f->GetWidth() : 0;
          m.in.height = f->GetWidth() <= 0 || f->GetHeight() <= 0 ? f->GetHeight() : 0;
          break;
        }
        m.kind = Made::Kind::kPixels;
        if (same_format) m.in.storage = f->GetStorage();
        m.in.width = f->GetWidth(), m.in.height = f->GetHeight();
        if (base::Status st = library::DecodeRGBA(*f, m.rgba); !st.ok())
          m.error = base::Format("%s: frame %lld: %s", from.c_str(), static_cast<long long>(s.from),
                                 st.error().text.c_str());
        break;
      }
    }
    return m;
  };
  return job;
}

namespace {

int Run(const EditOptions& o, Reporter& reporter, Output& output, Json& result) {
  const auto refuse = [&reporter](const std::string& why) {
    reporter.Problem(why);
    return kUsage;
  };
  const int actions = !o.replace.empty() + !o.append.empty() + !o.insert.empty() + !o.remove.empty() +
                      !o.set_offset.empty() + !o.from.empty();
  if (actions != 1)
    return refuse("edit makes one change at a time: --replace, --append, --insert, --delete, --set-offset or --from");
  if (!o.offset.empty() && o.replace.empty() && o.append.empty())
    return refuse("--offset goes with --replace or --append (--set-offset N X,Y moves a frame)");
  if (o.count != 1 && o.insert.empty()) return refuse("--count goes with --insert");
  if ((!o.range.empty() || !o.at.empty()) && o.from.empty()) return refuse("--range and --at go with --from");

  // One edit of a folder at a time: a second one would start from the
  // library as it was and undo the first.
  const std::string path = o.library;
  int locked_status = kOk;
  auto lock = output.Lock(FolderOf(path), &locked_status);
  if (!lock.ok()) {
    reporter.Problem(lock.error().text);
    return locked_status;
  }
  auto opened = OpenLibrary(path);
  if (!opened.ok()) {
    reporter.Problem(opened.error().text);
    return kDamaged;
  }
  EditPlan plan;
  if (const int st = PlanEdit(o, opened.value(), OpenLibrary, reporter, plan); st != kOk) return st;
  Destination dest = DestinationOf(std::move(opened).value());
  const WriteJob job = EditJob(o, plan, dest, ReadPng);
  const Written w = WriteLibrary(dest, job, BaseName(path), reporter, output);
  if (w.status != kOk) return w.status;
  Json written = WrittenJson(w, dest, output);
  written["edit"] = plan.what;
  result["libraries"] = Json::array({std::move(written)});
  reporter.Info(base::Format("%s: %s; %s; %lld %s written anew, %llu bytes written", path.c_str(), plan.what.c_str(),
                             w.counts.Text().c_str(), static_cast<long long>(w.made),
                             w.made == 1 ? "record" : "records", static_cast<unsigned long long>(w.bytes)));
  return kOk;
}

}  // namespace

JobResult Edit(const EditOptions& o, Reporter& reporter, Output& out) {
  return WritingJob(out, [&](Json& document) { return Run(o, reporter, out, document); });
}

}  // namespace kit
