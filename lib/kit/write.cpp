#include "kit/write.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/format.h"
#include "kit/libraries.h"
#include "kit/paths.h"
#include "library/decode.h"
#include "pipeline/ordered.h"

namespace kit {
namespace {

// Ends a write at a frame that cannot be added: its reason is in `failure`.
struct StopWriting {};

// What the pool made of one frame.
struct Done {
  Made made;
  library::Encoded encoded;
};

// Whether `old`, a frame of the library being written over, already is
// what `m` asks for: the same size, offsets and storage and the same pixels
// (or none on both sides), so that its record can stay as it is.
bool Unchanged(const library::LibImage& old, const Made& m) {
  if (!old.DamageText().empty() || old.GetWidth() != m.in.width || old.GetHeight() != m.in.height ||
      old.GetOffsetX() != m.in.offset_x || old.GetOffsetY() != m.in.offset_y)
    return false;
  if (m.kind == Made::Kind::kEmpty) return !old.HasPixels();
  const library::Storage was = old.GetStorage(), asked = m.in.storage;
  if (asked.mode != 0 && asked.mode != was.mode) return false;
  if (asked.compressed >= 0 && was.compressed >= 0 && asked.compressed != was.compressed) return false;
  thread_local std::vector<uint8_t> pixels;
  if (!old.HasPixels() || !library::DecodeRGBA(old, pixels).ok()) return false;
  return pixels.size() == m.rgba.size() && std::memcmp(pixels.data(), m.rgba.data(), pixels.size()) == 0;
}

// Frames and pixels changed, per kind of change, over a whole library.
struct ChangeTally {
  static constexpr int kKinds = 5;
  int64_t frames[kKinds] = {}, pixels[kKinds] = {};
  void Add(const library::Changes& c) {
    const int64_t v[kKinds] = {c.partial_alpha, c.hidden_colour, c.on_transparent, c.rounded_565, c.nearest_entry};
    for (int k = 0; k < kKinds; ++k) {
      frames[k] += v[k] > 0;
      pixels[k] += v[k];
    }
  }
  int64_t Pixels() const {
    int64_t n = 0;
    for (int64_t p : pixels) n += p;
    return n;
  }
  // Frames stored with a caveat (format.h), and the first of them.
  int64_t unaligned = 0;
  size_t first_unaligned = 0;
  int64_t first_width = 0, first_height = 0;
  void AddCaveat(library::Caveat c, size_t index, const library::FrameIn& f) {
    if (c != library::Caveat::kWidthNotMultipleOf4) return;
    if (unaligned++ == 0) first_unaligned = index, first_width = f.width, first_height = f.height;
  }
};

std::string Counted(int64_t n, const char* one, const char* many) {
  return Thousands(n) + " " + (n == 1 ? one : many);
}

// One line for each kind of change there was, and one for the frames stored
// as given that clients may not draw as meant: what the format cannot hold
// is said, not hidden.
void ReportChanges(const ChangeTally& t, const std::string& label, Reporter& reporter) {
  static const char* const kWhat[ChangeTally::kKinds][2] = {
      {"with partial alpha", "made opaque or transparent at alpha 128"},
      {"with a colour under transparent pixels", "stored as plain transparent"},
      {"with opaque pixels on the transparent value", "moved to the nearest visible colour"},
      {"with colours finer than 16 bits", "rounded to 5/6/5 bits"},
      {"with colours outside the palette", "stored as the nearest palette colour"},
  };
  for (int k = 0; k < ChangeTally::kKinds; ++k) {
    if (t.pixels[k] == 0) continue;
    reporter.Problem(label + ": " + Counted(t.frames[k], "frame ", "frames ") + kWhat[k][0] + ", " +
                     Counted(t.pixels[k], "pixel ", "pixels ") + kWhat[k][1]);
  }
  if (t.unaligned > 0)
    reporter.Problem(label + ": " + Counted(t.unaligned, "frame ", "frames ") +
                     base::Format("with a width that is not a multiple of 4 (%sframe %zu, %lldx%lld), which clients "
                                  "may draw sheared",
                                  t.unaligned == 1 ? "" : "the first: ", t.first_unaligned,
                                  static_cast<long long>(t.first_width), static_cast<long long>(t.first_height)));
}

// The data file and the index as a write leaves them. Each goes in under a
// temporary name, written whole and synced, then renamed over the old one:
// a file is never seen cut short. The data file goes first and the index
// last because of what the pair reads as in between. In an edit of a
// pair, the new data file begins with the old one byte for byte
// (WriterOptions::base): every record the old index points to is still
// where it was, and the old count still holds, so the new data file beside
// the old index reads exactly as before; the new index, put in place last,
// makes the pair read as after. The other order could not work: a new index
// beside the old data file would point past its end. So an interrupt, a
// full disk or a kill at any point leaves the pair reading as before or as
// after, never a mix.
//
// A new pair written over other files (pack and convert with --force) has
// no such order: the old index beside the new data file, or the other way
// round, reads as neither. So both are written and synced under their
// temporary names first, and Output::CommitPair (on disk
// fs::OutputFile::CommitPair) puts the pair's note in place before it renames them: readers take the files the note
// names, and the next run that locks the folder finishes a pair a kill
// left halfway. A failure or an interrupt leaves the old files.
//
// `path` written whole and synced under its temporary name, not yet in place.
base::Result<std::unique_ptr<OutFile>> PreparedFile(const std::string& path, const std::vector<uint8_t>& bytes,
                                                    Output& out, const FaultHook& fault) {
  constexpr size_t kChunk = size_t{1} << 20;
  const auto check = [&fault]() -> base::Status { return fault ? fault() : base::Status{}; };
  if (base::Status st = check(); !st.ok()) return st.error();
  auto f = out.Create(path);
  if (!f.ok()) return f.error();
  for (size_t at = 0; at < bytes.size(); at += kChunk) {
    if (base::Status st = check(); !st.ok()) return st.error();
    if (base::Status st = f.value()->Write(bytes.data() + at, std::min(kChunk, bytes.size() - at)); !st.ok())
      return st.error();
  }
  if (base::Status st = check(); !st.ok()) return st.error();
  if (base::Status st = f.value()->Sync(); !st.ok()) return st.error();
  return f;
}

base::Status PutFile(const std::string& path, const std::vector<uint8_t>& bytes, Output& out,
                     const FaultHook& fault) {
  auto f = PreparedFile(path, bytes, out, fault);
  if (!f.ok()) return f.error();
  return f.value()->Commit();
}

}  // namespace

std::string Thousands(int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

namespace {

const library::WriterChoice* ChoiceOf(const library::Format& format, const std::string& option) {
  for (const library::WriterChoice& c : format.writer_choices)
    if (c.option == option) return &c;
  return nullptr;
}

}  // namespace

std::string CheckWriterChoices(const ChoicesGiven& given, const library::Format& dest) {
  for (const auto& [option, value] : given) {
    if (ChoiceOf(dest, option) != nullptr) continue;
    std::string whose;
    for (const library::Format& f : Formats())
      if (ChoiceOf(f, option) != nullptr && !f.data_names.empty())
        whose = std::string(f.title) + " libraries (" + std::string(f.data_names.front()) + ")";
    return "--" + option + " is a choice of " + whose + ", and the library written is " + std::string(dest.title);
  }
  return {};
}

void ApplyWriterChoices(const ChoicesGiven& given, const library::Format& dest, library::WriterOptions& options) {
  for (const auto& [option, value] : given)
    if (const library::WriterChoice* c = ChoiceOf(dest, option)) c->apply(value, options);
}

std::string Written::ModesText() const {
  std::string s;
  for (auto it = modes.rbegin(); it != modes.rend(); ++it) {
    s.append(s.empty() ? "; " : ", ");
    s.append(Counted(it->second, "frame", "frames"));
    s.append(" in mode ");
    s.append(std::to_string(it->first));
  }
  return s;
}

std::string CheckLibraryName(const std::string& path) {
  if (library::WriterFor(path, Formats()) != nullptr) return {};
  std::string names;
  for (const library::Format& f : Formats())
    if (f.writer != nullptr && !f.data_names.empty())
      names += (names.empty() ? "" : ", ") + std::string(f.data_names.front());
  return path + ": the library's name ends in the extension of its format (" + names + ", in any case)";
}

Destination DestinationFor(const std::string& path) {
  Destination d;
  d.format = library::WriterFor(path, Formats());
  d.data_path = path;
  if (d.format->TwoFiles()) d.index_path = library::IndexPathFor(*d.format, path, Formats());
  return d;
}

std::string OverwriteRefusal(const Destination& dest, const Output& out) {
  for (const std::string* name : {&dest.data_path, &dest.index_path}) {
    if (name->empty() || !out.Taken(*name)) continue;
    return *name + " is there already; --force replaces the library there with the new one";
  }
  return {};
}

Destination DestinationOf(library::Opened lib) {
  Destination d;
  d.format = lib.format;
  d.data_path = lib.path;
  d.index_path = lib.index_path;
  d.existing = std::move(lib);
  return d;
}

namespace {

FaultHook& TestFaults() {
  static FaultHook hook;
  return hook;
}

}  // namespace

void SetFaultHook(FaultHook hook) { TestFaults() = std::move(hook); }

base::Status PutInPlace(const Destination& dest, const library::WrittenFiles& files, uint64_t* bytes, Output& out,
                        const FaultHook& given) {
  const FaultHook& fault = given ? given : TestFaults();
  *bytes = 0;
  const bool over_itself = dest.existing.has_value() && dest.existing->format == dest.format;
  if (dest.format->TwoFiles() && !over_itself && !files.data_unchanged) {
    // A new pair: neither of the files there may stay beside the other new
    // one, so both are written and synced first, and put in place together.
    auto data = PreparedFile(dest.data_path, files.data, out, fault);
    if (!data.ok()) return data.error();
    auto index = PreparedFile(dest.index_path, files.index, out, fault);
    if (!index.ok()) return index.error();
    if (base::Status st = out.CommitPair(*data.value(), *index.value(), fault); !st.ok()) return st;
    *bytes = files.data.size() + files.index.size();
    return std::nullopt;
  }
  if (!files.data_unchanged) {
    if (base::Status st = PutFile(dest.data_path, files.data, out, fault); !st.ok()) return st;
    *bytes += files.data.size();
  }
  if (dest.format->TwoFiles()) {
    if (base::Status st = PutFile(dest.index_path, files.index, out, fault); !st.ok()) return st;
    *bytes += files.index.size();
  }
  return std::nullopt;
}

Json WrittenJson(const Written& w, const Destination& dest, const Output& out) {
  Json j = Json::object();
  j["library"] = dest.data_path;
  j["format"] = std::string(dest.format->name);
  j["frames"] = w.counts.Frames();
  j["with_pixels"] = w.counts.WithPixels();
  j["empty"] = w.counts.empty;
  j["absent"] = w.counts.absent;
  j["records_written"] = w.made;
  j["bytes"] = w.bytes;
  Json files = Json::array();
  files.push_back(FileJson(out, dest.data_path));
  if (!dest.index_path.empty()) files.push_back(FileJson(out, dest.index_path));
  j["files"] = std::move(files);
  j["pictures"] = w.counts.pictures;
  j["placeholders"] = w.counts.placeholders;
  Json modes = Json::object();
  for (const auto& [bits, n] : w.modes) modes[std::to_string(bits)] = n;
  j["modes"] = std::move(modes);
  return j;
}

namespace {

const library::LibFile* ExistingOf(const Destination& dest) {
  return dest.existing && dest.existing->format == dest.format ? dest.existing->lib.get() : nullptr;
}

}  // namespace

Written MakeLibrary(const Destination& dest, const WriteJob& job, uint64_t size_hint, const std::string& label,
                    Reporter& reporter, library::WrittenFiles& made) {
  Written out;
  const library::LibFile* existing = ExistingOf(dest);
  library::WriterOptions options = job.options;
  options.base = dest.format->TwoFiles() ? existing : nullptr;
  options.size_hint = size_hint;
  std::unique_ptr<library::LibWriter> writer = dest.format->writer(job.frames, options);
  ChangeTally changes;
  std::string failure;
  int64_t done_count = 0;
  reporter.Start(label, static_cast<int64_t>(job.frames));
  pipeline::OrderedWork<Done> w;
  w.cost = job.cost;
  w.produce = [&](size_t k, pipeline::Scratch&) {
    Done d{job.make(k), {}};
    Made& m = d.made;
    if (!m.error.empty()) return d;
    const bool makes = m.kind == Made::Kind::kPixels || m.kind == Made::Kind::kEmpty;
    if (makes && existing != nullptr) {
      const library::LibImage* old = existing->GetImage(static_cast<int64_t>(k));
      if (old != nullptr && writer->CanKeep(*old) && Unchanged(*old, m)) {
        m.kind = Made::Kind::kKeep;
        m.keep = old;
        m.offsets.reset();
        m.rgba = {};
        return d;
      }
    }
    if (m.kind == Made::Kind::kPixels) {
      m.in.rgba = m.rgba.data();
      auto enc = writer->Encode(m.in);
      if (!enc.ok()) m.error = enc.error().text;
      else d.encoded = std::move(enc).value();
      m.rgba = {};  // its work is done: only the stored form waits for its turn
      m.in.rgba = nullptr;
    }
    return d;
  };
  w.held = [](const Done& d) { return static_cast<int64_t>(d.encoded.stored.capacity()); };
  w.commit = [&](size_t k, pipeline::Outcome<Done>& outcome) {
    if (!outcome.ok()) {
      failure = base::Format("frame %zu: out of memory", k);
      throw StopWriting{};
    }
    Made& m = outcome.result->made;
    if (!m.error.empty()) {
      failure = m.error;
      throw StopWriting{};
    }
    base::Status st;
    switch (m.kind) {
      case Made::Kind::kKeep:
        st = writer->AddRecord(*m.keep, m.offsets);
        out.counts.Add(KindOf(m.keep));
        out.made += m.offsets.has_value();
        break;
      case Made::Kind::kPixels:
        st = writer->Add(m.in, outcome.result->encoded.stored);
        changes.Add(outcome.result->encoded.changes);
        changes.AddCaveat(outcome.result->encoded.caveat, k, m.in);
        if (const int bits = outcome.result->encoded.mode_bits; bits != 0) ++out.modes[bits];
        out.counts.Add(KindOf(m.in.width, m.in.height)), ++out.made;
        break;
      case Made::Kind::kEmpty:
        m.in.rgba = nullptr;
        st = writer->Add(m.in, {});
        out.counts.Add(FrameKind::kEmpty), ++out.made;
        break;
      case Made::Kind::kAbsent:
        m.in = library::FrameIn{};
        m.in.absent = true;
        st = writer->Add(m.in, {});
        out.counts.Add(dest.format->TwoFiles() ? FrameKind::kAbsent : FrameKind::kEmpty);
        break;
    }
    if (!st.ok()) {
      failure = base::Format("frame %zu: %s", k, st.error().text.c_str());
      throw StopWriting{};
    }
    reporter.Step(++done_count);
    StopIfCancelled(reporter);
  };
  pipeline::OrderedOptions run;
  static pipeline::WorkerPool this_thread(1);
  if (job.light) run.pool = &this_thread;
  try {
    pipeline::RunOrdered(job.frames, w, run);
  } catch (const StopWriting&) {
  } catch (const Stopped&) {
    reporter.Finish();
    out.status = kCancelled;
    return out;
  }
  reporter.Finish();
  out.status = kDamaged;
  if (!failure.empty()) {
    reporter.Problem(failure);
    return out;
  }
  auto files = writer->Finish();
  if (!files.ok()) {
    reporter.Problem(BaseName(dest.data_path) + ": " + files.error().text);
    return out;
  }
  const std::string name = BaseName(dest.data_path);
  ReportChanges(changes, name, reporter);
  out.changed = changes.Pixels();
  if (job.exact && changes.Pixels() > 0) {
    reporter.Problem(name + ": --exact: " + Counted(changes.Pixels(), "pixel", "pixels") +
                     " would change; nothing written");
    return out;
  }
  made = std::move(files).value();
  out.status = kOk;
  return out;
}

Written WriteLibrary(Destination& dest, const WriteJob& job, const std::string& label, Reporter& reporter,
                     Output& output) {
  uint64_t size_hint = 0;
  if (ExistingOf(dest) != nullptr) {
    size_hint = output.Size(dest.data_path).value_or(0);
  }
  library::WrittenFiles files;
  Written out = MakeLibrary(dest, job, size_hint, label, reporter, files);
  if (out.status != kOk) return out;
  out.status = kDamaged;
  if (base::Status st = output.MakeParentFolders(dest.data_path); !st.ok()) {
    reporter.Problem(st.error().text);
    return out;
  }
  if (base::Status st = PutInPlace(dest, files, &out.bytes, output); !st.ok()) {
    reporter.Problem(st.error().text);
    return out;
  }
  out.status = kOk;
  return out;
}

JobResult WritingJob(Output& out, const std::function<int(Json& document)>& run) {
  JobResult r;
  r.document["libraries"] = Json::array();
  r.status = run(r.document);
  if (r.status == kCancelled) return Cancelled(out, std::move(r.document));
  return r;
}

}  // namespace kit
