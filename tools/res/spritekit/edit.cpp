// `spritekit edit LIB ...`: the everyday changes library editors make, in
// place and without a full export: replace a frame with a PNG (keeping its
// placement), append frames, insert blank frames, blank frames, set a
// frame's offsets, put frames of another library in. Every record the edit
// does not change is kept byte for byte (in a pair, where it is), so that
// `info` and `export` afterwards see the edit and nothing else; the files
// are put in place as write.cpp explains, so that an edit that fails or is
// stopped leaves the library as it was or fully edited.
#include "edit.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/format.h"
#include "codec/png_read.h"
#include "command.h"
#include "files.h"
#include "fs/fs.h"
#include "libraries.h"
#include "library/decode.h"
#include "library/limits.h"
#include "progress.h"
#include "summary.h"
#include "select.h"
#include "write.h"

namespace spritekit {
namespace {


// The most a PNG given to edit may hold, as for pack.
constexpr uint64_t kMaxPngBytes = uint64_t{2} << 30;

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

std::string CheckIndex(const std::string& s) { return ParseIndex(s) ? "" : "a frame is a number of 0 or more"; }
std::string CheckOffsets(const std::string& s) {
  return ParseOffsets(s) ? "" : "offsets are X,Y (whole numbers, as in -12,40)";
}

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

// Reads and decodes a PNG named on the command line.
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

int PlanEdit(const EditOptions& o, const library::Opened& opened, const OpenOther& open_other, Console& console,
             EditPlan& plan) {
  const auto refuse = [&console](const std::string& why) {
    console.Problem(why);
    return kExitUsage;
  };
  const std::string& path = o.library;
  const library::LibFile& lib = *opened.lib;
  const library::Format& format = *opened.format;
  if (format.writer == nullptr) return refuse(path + ": spritekit does not write " + std::string(format.title) + " libraries");
  const int64_t total = lib.GetTotal();
  const std::optional<Offsets> given = o.offset.empty() ? std::nullopt : ParseOffsets(o.offset);

  std::vector<Step>& steps = plan.steps;
  steps.assign(static_cast<size_t>(total), Step{});
  for (int64_t i = 0; i < total; ++i) steps[static_cast<size_t>(i)].from = i;
  library::Container& keep = plan.keep;
  keep = lib.GetContainer();
  std::optional<library::Opened>& other = plan.other;
  std::string& what = plan.what;
  const auto out_of = [&](const std::string& name, int64_t n, int64_t frames) {
    return refuse(base::Format("%s: no frame %lld (it has %lld, 0 to %lld)", name.c_str(), static_cast<long long>(n),
                               static_cast<long long>(frames), static_cast<long long>(frames - 1)));
  };

  if (!o.replace.empty()) {
    const int64_t n = *ParseIndex(o.replace[0]);
    if (n >= total) return out_of(path, n, total);
    Step& s = steps[static_cast<size_t>(n)];
    s.kind = Step::Kind::kPng;
    s.png = o.replace[1];
    s.offsets = given;
    what = base::Format("frame %lld replaced", static_cast<long long>(n));
  } else if (!o.append.empty()) {
    for (const std::string& png : o.append) {
      Step s;
      s.kind = Step::Kind::kPng;
      s.png = png;
      s.offsets = given.value_or(Offsets{0, 0});
      steps.push_back(std::move(s));
    }
    const auto added = static_cast<int64_t>(o.append.size());
    what = Frames(total, total + added - 1) + " appended";
  } else if (!o.insert.empty()) {
    const int64_t n = *ParseIndex(o.insert);
    if (n > total) return refuse(base::Format("%s: --insert %lld lies past its end (%lld frames: 0 to %lld)", path.c_str(),
                                              static_cast<long long>(n), static_cast<long long>(total),
                                              static_cast<long long>(total)));
    if (o.count < 1 || o.count > (int64_t{1} << 20)) return refuse("--count is a number of frames from 1 to 1048576");
    std::vector<Step> blanks(static_cast<size_t>(o.count));
    for (Step& b : blanks) b.kind = Step::Kind::kBlank;
    steps.insert(steps.begin() + n, blanks.begin(), blanks.end());
    if (keep.frame_table) keep.frame_table = MovedUp(*keep.frame_table, n, o.count);
    what = base::Format("%lld blank %s inserted at %lld", static_cast<long long>(o.count),
                        o.count == 1 ? "frame" : "frames", static_cast<long long>(n));
  } else if (!o.remove.empty()) {
    const IndexRange r = *ParseRange(o.remove);
    const int64_t last = r.last == INT64_MAX ? total - 1 : r.last;
    if (r.first >= total) return out_of(path, r.first, total);
    if (last >= total) return out_of(path, last, total);
    for (int64_t i = r.first; i <= last; ++i) steps[static_cast<size_t>(i)].kind = Step::Kind::kBlank;
    what = Frames(r.first, last) + " blanked";
  } else if (!o.set_offset.empty()) {
    const int64_t n = *ParseIndex(o.set_offset[0]);
    if (n >= total) return out_of(path, n, total);
    if (lib.GetImage(n) == nullptr) return refuse(base::Format("%s: frame %lld is absent: it has no offsets", path.c_str(),
                                                               static_cast<long long>(n)));
    const Offsets at = *ParseOffsets(o.set_offset[1]);
    steps[static_cast<size_t>(n)].offsets = at;
    what = base::Format("frame %lld placed at (%lld, %lld)", static_cast<long long>(n), static_cast<long long>(at.first),
                        static_cast<long long>(at.second));
  } else {
    auto got = open_other(o.from);
    if (!got.ok()) {
      console.Problem(got.error().text);
      return kExitDamaged;
    }
    other = std::move(got).value();
    const int64_t frames = other->lib->GetTotal();
    IndexRange r{0, INT64_MAX};
    if (!o.range.empty()) r = *ParseRange(o.range);
    const int64_t last = r.last == INT64_MAX ? frames - 1 : r.last;
    if (r.first >= frames) return out_of(o.from, r.first, frames);
    if (last >= frames) return out_of(o.from, last, frames);
    const int64_t at = o.at.empty() ? total : *ParseIndex(o.at);
    if (at > total) return refuse(base::Format("%s: --at %lld lies past its end (%lld frames: 0 to %lld)", path.c_str(),
                                               static_cast<long long>(at), static_cast<long long>(total),
                                               static_cast<long long>(total)));
    const int64_t n = last - r.first + 1;
    if (static_cast<int64_t>(steps.size()) < at + n) steps.resize(static_cast<size_t>(at + n));
    for (int64_t k = 0; k < n; ++k) {
      Step& s = steps[static_cast<size_t>(at + k)];
      s = Step{};
      s.kind = Step::Kind::kOther;
      s.from = r.first + k;
    }
    what = Frames(r.first, last) + " of " + BaseName(o.from) + base::Format(" put at %lld", static_cast<long long>(at));
  }

  return kExitOk;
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

int Edit(const EditOptions& o, const Global&, Console& console, Json& result) {
  const auto refuse = [&console](const std::string& why) {
    console.Problem(why);
    return kExitUsage;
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
  int locked_status = kExitOk;
  auto lock = LockFolder(FolderOf(path), &locked_status);
  if (!lock.ok()) {
    console.Problem(lock.error().text);
    return locked_status;
  }
  auto opened = OpenLibrary(path);
  if (!opened.ok()) {
    console.Problem(opened.error().text);
    return kExitDamaged;
  }
  EditPlan plan;
  if (const int st = PlanEdit(o, opened.value(), OpenLibrary, console, plan); st != kExitOk) return st;
  Destination dest = DestinationOf(std::move(opened).value());
  const WriteJob job = EditJob(o, plan, dest, ReadPng);
  const Written w = WriteLibrary(dest, job, BaseName(path), console);
  if (w.status != kExitOk) return w.status;
  Json written = WrittenJson(w, dest);
  written["edit"] = plan.what;
  result["libraries"] = Json::array({std::move(written)});
  console.Info(base::Format("%s: %s; %s; %lld %s written anew, %llu bytes written", path.c_str(), plan.what.c_str(),
                            w.counts.Text().c_str(), static_cast<long long>(w.made), w.made == 1 ? "record" : "records",
                            static_cast<unsigned long long>(w.bytes)));
  return kExitOk;
}

int RunEdit(const EditOptions& o, const Global& g) {
  return RunWithSummary("edit", o.json, g, {{"libraries", Json::array()}},
                        [&](Console& console, Json& result) { return Edit(o, g, console, result); });
}

}  // namespace

Command RegisterEdit(CLI::App& parent, const Global& global) {
  return MakeCommand<EditOptions>(
      parent, global, RunEdit, "edit",
      "Change a library in place: replace, append, insert, blank or place frames, or put in another's",
      [](CLI::App* cmd, EditOptions* o) {
        AddLibraryInput(*cmd, o->library);
        const CLI::Validator index(CheckIndex, "", "frame");
        const CLI::Validator offsets(CheckOffsets, "", "offsets");
        cmd->add_option("--replace", o->replace, "Replace frame N with a PNG (its offsets stay unless --offset)")
            ->expected(2)
            ->type_name("N PNG");
        cmd->add_option("--append", o->append, "Add PNG files as new frames at the end")
            ->expected(1, -1)
            ->check(ExistingPathCheck(/*folder=*/false))
            ->type_name("PNG...");
        cmd->add_option("--insert", o->insert, "Insert --count blank frames at N; later frames move up")
            ->check(index)
            ->type_name("N");
        cmd->add_option("--count", o->count, "With --insert: how many blank frames (default 1)")->type_name("K");
        cmd->add_option("--delete", o->remove, "Blank frames A to B (their indexes stay: A-B, A, A-)")
            ->check(RangeCheck())
            ->type_name("A-B");
        cmd->add_option("--set-offset", o->set_offset, "Set frame N's drawing offsets")
            ->expected(2)
            ->type_name("N X,Y");
        cmd->add_option("--from", o->from, "Put frames of another library in (any format)")
            ->check(ExistingPathCheck(/*folder=*/false))
            ->type_name("OTHER");
        cmd->add_option("--range", o->range, "With --from: its frames A to B (default all)")
            ->check(RangeCheck())
            ->type_name("A-B");
        cmd->add_option("--at", o->at, "With --from: where the first goes (default the end); those there are replaced")
            ->check(index)
            ->type_name("N");
        cmd->add_option("--offset", o->offset, "With --replace or --append: the new frames' offsets")
            ->check(offsets)
            ->type_name("X,Y");
        AddWriteOptions(*cmd, o->mode, o->exact);
        AddJsonFlag(*cmd, o->json);
        // The two values of --replace and --set-offset are checked together.
        cmd->callback([o] {
          if (!o->replace.empty() && !ParseIndex(o->replace[0]))
            throw CLI::ValidationError("--replace", "N is a frame, a number of 0 or more: " + o->replace[0]);
          if (!o->replace.empty() && !Exists(o->replace[1]))
            throw CLI::ValidationError("--replace", "no file " + o->replace[1]);
          if (!o->set_offset.empty() && !ParseIndex(o->set_offset[0]))
            throw CLI::ValidationError("--set-offset", "N is a frame, a number of 0 or more: " + o->set_offset[0]);
          if (!o->set_offset.empty() && !ParseOffsets(o->set_offset[1]))
            throw CLI::ValidationError("--set-offset", "offsets are X,Y (whole numbers, as in -12,40): " +
                                                           o->set_offset[1]);
        });
      });
}

}  // namespace spritekit
