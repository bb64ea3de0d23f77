#include "fs/fs.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

namespace fs {

namespace {

// SPRITEDUMP_STOP_AFTER (fs.h): the changes counted, and the stop when due.
class StopAfter {
 public:
  static StopAfter& Get() {
    static StopAfter* const stop = new StopAfter(platform::Environment("SPRITEDUMP_STOP_AFTER"));  // never destroyed
    return *stop;
  }
  // A change to the name `path` was made; called holding no lock of this layer.
  void Changed(std::string_view path) {
    if (!armed_ || (!text_.empty() && path.find(text_) == std::string_view::npos)) return;
    if (left_.fetch_sub(1) == 1) platform::StopSelf(sig_);
  }
  // The same, called holding the creation lock: a kill (a signal no handler
  // takes) comes at once; another signal, whose handler needs the lock,
  // once the lock is given back (StopIfDue).
  void ChangedLocked(std::string_view path) {
    if (!armed_ || (!text_.empty() && path.find(text_) == std::string_view::npos)) return;
    if (left_.fetch_sub(1) != 1) return;
    if (sig_ == kKill) platform::StopSelf(sig_);
    due_.store(true);
  }
  void StopIfDue() {
    if (due_.load()) platform::StopSelf(sig_);
  }

 private:
  static constexpr int kKill = 9;  // SIGKILL

  explicit StopAfter(const std::string& setting) {
    if (setting.empty()) return;
    char* end = nullptr;
    const long long n = std::strtoll(setting.c_str(), &end, 10);
    const long sig = std::strtol(end, &end, 10);
    while (*end == ' ') ++end;
    if (n <= 0 || sig <= 0 || sig > 64) return;
    left_.store(n);
    sig_ = static_cast<int>(sig);
    text_ = end;
    armed_ = true;
  }

  bool armed_ = false;
  std::atomic<bool> due_{false};
  std::atomic<long long> left_{0};
  int sig_ = 0;
  std::string text_;
};

void Changed(std::string_view path) { StopAfter::Get().Changed(path); }
void ChangedLocked(std::string_view path) { StopAfter::Get().ChangedLocked(path); }
void StopIfDue() { StopAfter::Get().StopIfDue(); }

}  // namespace

std::string ErrorText(std::string_view op, std::string_view path, int err) {
  std::string text;
  text.reserve(op.size() + path.size() + 32);
  text.append(op).append(" ").append(path).append(": ").append(platform::ErrorReason(err));
  return text;
}

bool IsSeparator(char c, PathStyle style) {
  return c == '/' || (style == PathStyle::kWindows && c == '\\');
}

size_t VolumeNameLength(std::string_view p, PathStyle style) {
  if (style != PathStyle::kWindows) return 0;
  auto sep = [](char c) { return IsSeparator(c, PathStyle::kWindows); };
  if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z')))
    return 2;
  // "\\\\host\\share", and the device forms "\\\\.\\name" and "\\\\?\\name".
  if (p.size() < 3 || !sep(p[0]) || !sep(p[1]) || sep(p[2])) return 0;
  const bool device = (p[2] == '.' || p[2] == '?') && (p.size() == 3 || sep(p[3]));
  size_t i = device ? 4 : 2;
  if (!device) {  // the host
    while (i < p.size() && !sep(p[i])) ++i;
    if (i >= p.size()) return 0;
    ++i;
  }
  const size_t start = i;  // the share, or the device's name
  while (i < p.size() && !sep(p[i])) ++i;
  if (i == start && !device) return 0;
  return i < p.size() ? i : p.size();
}

std::string CleanPath(std::string_view path, PathStyle style) {
  const char separator = style == PathStyle::kWindows ? '\\' : '/';
  const size_t vol = VolumeNameLength(path, style);
  std::string out;
  for (char c : path.substr(0, vol)) out += IsSeparator(c, style) ? separator : c;
  const std::string_view rest = path.substr(vol);
  if (rest.empty()) {
    // A share ("\\\\host\\share") stays itself; a drive alone ("C:") means
    // the current directory on that drive.
    if (vol > 1 && IsSeparator(path[0], style) && IsSeparator(path[1], style)) return out;
    return out + ".";
  }
  const bool rooted = IsSeparator(rest[0], style);
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < rest.size()) {
    size_t j = i;
    while (j < rest.size() && !IsSeparator(rest[j], style)) ++j;
    std::string_view e = rest.substr(i, j - i);
    i = j + 1;
    if (e.empty() || e == ".") continue;
    if (e == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(e);
      }
      continue;
    }
    parts.push_back(e);
  }
  if (rooted) out += separator;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += separator;
    out += parts[k];
  }
  if (parts.empty() && !rooted) out += ".";
  return out;
}

std::string JoinPath(std::string_view dir, std::string_view name, PathStyle style) {
  if (dir.empty() && name.empty()) return "";
  if (dir.empty()) return CleanPath(name, style);
  if (name.empty()) return CleanPath(dir, style);
  std::string joined(dir);
  // "C:" joined with "x" is "C:x", relative to that drive's directory.
  const size_t vol = VolumeNameLength(dir, style);
  if (!(vol == dir.size() && vol == 2)) joined += '/';
  joined += name;
  return CleanPath(joined, style);
}

bool Exists(const std::string& path) { return platform::KindOf(path.c_str()) != platform::Kind::kMissing; }

bool IsFile(const std::string& path) { return platform::KindOf(path.c_str()) == platform::Kind::kOther; }

base::Result<std::vector<std::string>> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  if (const int err = platform::ListDirectory(path.c_str(), &names); err != 0)
    return base::Error{ErrorText("open", path, err)};
  std::sort(names.begin(), names.end());
  return names;
}

base::Status MkdirAll(std::string_view path, unsigned perm) {
  // Each element is looked at through one NUL-terminated copy of the path,
  // cut short in place, so a path of any depth costs one copy and no
  // recursion. The parent of "a/b//c/" is "a/b": trailing and doubled
  // separators before the last element are dropped; a rooted path stops at
  // its first element.
  std::string buf(path);
  auto at = [&buf](size_t len) {
    const char saved = buf[len];
    buf[len] = '\0';
    return saved;
  };
  auto parent = [&buf](size_t len) -> size_t {
    size_t end = len;
    while (end > 0 && IsSeparator(buf[end - 1])) --end;
    if (end == 0) return 0;
    size_t slash = end - 1;
    while (slash > 0 && !IsSeparator(buf[slash])) --slash;
    if (slash == 0) return 0;  // no parent, or the root
    while (slash > 0 && IsSeparator(buf[slash - 1])) --slash;
    return slash;
  };
  auto error = [&buf](size_t len, int err) {
    return base::Error{ErrorText("mkdir", std::string_view(buf.data(), len), err)};
  };

  // From the whole path up to the deepest element that exists.
  std::vector<size_t> missing;  // lengths of the prefixes to make, deepest first
  for (size_t len = buf.size();; len = parent(len)) {
    const char saved = at(len);
    const platform::Kind kind = platform::KindOf(buf.c_str());
    buf[len] = saved;
    if (kind == platform::Kind::kDirectory) break;
    if (kind == platform::Kind::kOther) return error(len, platform::kErrNotDir);
    missing.push_back(len);
    if (parent(len) == 0) break;
  }
  // Then down again, making each.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    const size_t len = *it;
    const char saved = at(len);
    const int err = platform::MakeDir(buf.c_str(), perm);
    // Someone else may have made it meanwhile.
    const bool made = err == 0 || platform::KindOf(buf.c_str()) == platform::Kind::kDirectory;
    if (err == 0) Changed(buf.c_str());
    buf[len] = saved;
    if (!made) return error(len, err);
  }
  return std::nullopt;
}

namespace {

// The output files not yet complete. Creating one holds the creation lock
// shared (so that threads create files side by side); an interrupt takes it
// exclusively and never gives it back: the process ends while holding it,
// so no file is created after the marked ones have been removed.
// They live as long as the process: an interrupt may come while exit()
// destroys static objects, and the thread handling it still uses them.
struct InterruptState {
  std::shared_mutex creation_mu;
  std::mutex unfinished_mu;  // the list itself
  std::vector<const std::string*> unfinished;
  std::mutex note_mu;
  std::string note;
};
InterruptState& State() {
  static InterruptState* const state = new InterruptState;  // never destroyed
  return *state;
}
// Made before main() runs, so that no thread races to make it.
[[maybe_unused]] InterruptState& g_state_made = State();

void RemoveUnfinishedAndExit(int status) {
  InterruptState& st = State();
  st.creation_mu.lock();
  st.unfinished_mu.lock();
  for (const std::string* path : st.unfinished) platform::Remove(path->c_str());
  st.note_mu.lock();
  if (!st.note.empty()) (void)platform::WriteAll(platform::StdErr(), st.note.data(), st.note.size());
  platform::ExitNow(status);
}

void MarkUnfinished(const std::string* path) {
  std::lock_guard<std::mutex> lock(State().unfinished_mu);
  State().unfinished.push_back(path);
}

void UnmarkUnfinished(const std::string* path) {
  std::lock_guard<std::mutex> lock(State().unfinished_mu);
  std::erase(State().unfinished, path);
}

}  // namespace

std::string TemporaryName(const std::string& path) {
  static std::atomic<uint64_t> next{0};
  size_t start = path.size();
  while (start > VolumeNameLength(path) && !IsSeparator(path[start - 1])) --start;
  return path.substr(0, start) + "." + path.substr(start) + "." + std::to_string(platform::ProcessId()) + "-" +
         std::to_string(next.fetch_add(1)) + ".part";
}

base::Result<OutputFile> OutputFile::Create(const std::string& path, unsigned perm, Mode mode,
                                            bool read_write) {
  base::Result<OutputFile> made = CreateUnderLock(path, perm, mode, read_write);
  if (made.ok()) Changed(path);
  return made;
}

base::Result<OutputFile> OutputFile::CreateUnderLock(const std::string& path, unsigned perm, Mode mode,
                                                     bool read_write) {
  std::shared_lock<std::shared_mutex> creating(State().creation_mu);
  if (mode == Mode::kReplace) {
    // A name nothing has is taken at once (created exclusively, so nothing
    // was there to keep): the temporary and the rename cost two more
    // entries in the folder, which for thousands of frames is most of the
    // time spent. Only a name already in use goes through a temporary.
    {
      File f;
      const int err = platform::CreateNew(path.c_str(), perm, &f.h_);
      if (err == 0) {
        f.path_ = path;
        auto marked = std::make_unique<const std::string>(path);
        MarkUnfinished(marked.get());
        return OutputFile(std::move(f), std::move(marked));
      }
      f.h_ = platform::kNoHandle;
      if (err != platform::kErrExists) return base::Error{ErrorText("open", path, err)};
    }
    // Refused as the final name would be: a folder of that name is said of
    // the name asked for.
    if (platform::KindOf(path.c_str()) == platform::Kind::kDirectory)
      return base::Error{ErrorText("open", path, platform::kErrIsDir)};
    const std::string temp = TemporaryName(path);
    File f;
    if (const int err = platform::CreateNew(temp.c_str(), perm, &f.h_); err != 0) {
      f.h_ = platform::kNoHandle;
      return base::Error{ErrorText("open", path, err)};
    }
    f.path_ = path;  // its errors name the file being made
    auto marked = std::make_unique<const std::string>(temp);
    MarkUnfinished(marked.get());
    return OutputFile(std::move(f), std::move(marked), path);
  }
  auto file = mode == Mode::kCreateNew ? File::CreateNew(path, perm) : File::Create(path, perm, read_write);
  if (!file.ok()) return file.error();
  if (!file.value().IsRegular()) return OutputFile(std::move(file).value(), nullptr);
  auto marked = std::make_unique<const std::string>(path);
  MarkUnfinished(marked.get());
  return OutputFile(std::move(file).value(), std::move(marked));
}

OutputFile& OutputFile::operator=(OutputFile&& o) noexcept {
  if (this != &o) {
    Discard();
    file_ = std::move(o.file_);
    marked_ = std::move(o.marked_);
    size_ = std::exchange(o.size_, 0);
    final_ = std::move(o.final_);
  }
  return *this;
}

base::Status OutputFile::Write(const uint8_t* data, size_t n) {
  base::Status st = file_.Write(data, n);
  if (st.ok()) size_ += n;
  return st;
}

base::Status OutputFile::Commit(bool durable) {
  if (durable && file_.h_ != platform::kNoHandle) {
    if (const int err = platform::Sync(file_.h_); err != 0) {
      const std::string text = ErrorText("sync", final_.empty() ? file_.path() : final_, err);
      Discard();
      return base::Error{text};
    }
    Changed(file_.path());
  }
  file_.Close();
  if (final_.empty()) {
    Unmark();
    return std::nullopt;
  }
  if (marked_ == nullptr) return base::Error{"commit " + final_ + ": not being written"};
  {
    // Renamed under the creation lock: an interrupt meanwhile finds the
    // temporary listed (and removes it) or the file in its place.
    std::shared_lock<std::shared_mutex> creating(State().creation_mu);
    if (const int err = platform::Rename(marked_->c_str(), final_.c_str()); err != 0) {
      platform::Remove(marked_->c_str());
      Unmark();
      return base::Error{ErrorText("rename", final_, err)};
    }
    Unmark();
  }
  Changed(final_);
  return std::nullopt;
}

void OutputFile::Keep() {
  // Written beside its name, it takes the name as it is.
  if (!final_.empty()) {
    (void)Commit();
    return;
  }
  file_.Close();
  Unmark();
}

base::Status OutputFile::Sync() {
  if (const int err = platform::Sync(file_.h_); err != 0) {
    const std::string text = ErrorText("sync", final_.empty() ? file_.path() : final_, err);
    Discard();
    return base::Error{text};
  }
  Changed(file_.path());
  return std::nullopt;
}

namespace {

// The folder part of `path`, with its separator ("" for a bare name).
std::string FolderPrefix(const std::string& path) {
  size_t start = path.size();
  while (start > VolumeNameLength(path) && !IsSeparator(path[start - 1])) --start;
  return path.substr(0, start);
}

std::string LastElement(const std::string& path) { return path.substr(FolderPrefix(path).size()); }

// The note of a pair (PairNoteName), one line each:
//   spritekit pair 1
//   forward | back
//   the data file's temporary   (forward: the new data file until it is in place)
//   the index's temporary       (forward: the new index until it is in place)
//   the index
//   the old data file's second name (back: the data file until it is in place again)
// Names are of the pair's folder, without it.
constexpr std::string_view kNoteFirstLine = "spritekit pair 1";

struct Note {
  bool forward = true;
  std::string data_temp, index_temp, index, backup;
};

bool IsPlainName(const std::string& n) {
  return n != "." && n != ".." && n.find_first_of("/\\:") == std::string::npos;
}

std::string NoteText(const Note& n) {
  return std::string(kNoteFirstLine) + "\n" + (n.forward ? "forward" : "back") + "\n" + n.data_temp + "\n" +
         n.index_temp + "\n" + n.index + "\n" + n.backup + "\n";
}

// Whether `temp` is a name TemporaryName gives for `name`: ".NAME.PID-N.part".
bool IsTemporaryOf(const std::string& temp, const std::string& name) {
  return temp.size() > name.size() + 7 && temp[0] == '.' && temp.compare(1, name.size(), name) == 0 &&
         temp[name.size() + 1] == '.' && temp.ends_with(".part");
}

// The index a note may name for the data file `data`: the same name but
// for the extension.
bool IsIndexOf(const std::string& index, const std::string& data) {
  const size_t dot = data.rfind('.');
  return dot != std::string::npos && index.size() == data.size() && index.compare(0, dot + 1, data, 0, dot + 1) == 0 &&
         index != data;
}

// The note of the data file named `data` (in its folder); anything but a
// note this layer writes for it is none: a note names only the pair's own
// files and temporaries, so that a note planted in the folder moves nothing else.
std::optional<Note> ParseNote(std::string_view text, const std::string& data) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) return std::nullopt;
    lines.emplace_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  if (lines.size() != 6 || lines[0] != kNoteFirstLine || (lines[1] != "forward" && lines[1] != "back"))
    return std::nullopt;
  Note n;
  n.forward = lines[1] == "forward";
  n.data_temp = lines[2], n.index_temp = lines[3], n.index = lines[4], n.backup = lines[5];
  if (n.index.empty()) return std::nullopt;
  for (const std::string* name : {&n.data_temp, &n.index_temp, &n.index, &n.backup})
    if (!name->empty() && !IsPlainName(*name)) return std::nullopt;
  if (n.forward ? n.data_temp.empty() || n.index_temp.empty() : n.backup.empty()) return std::nullopt;
  if (!IsIndexOf(n.index, data)) return std::nullopt;
  if (!n.data_temp.empty() && !IsTemporaryOf(n.data_temp, data)) return std::nullopt;
  if (!n.backup.empty() && !IsTemporaryOf(n.backup, data)) return std::nullopt;
  if (!n.index_temp.empty() && !IsTemporaryOf(n.index_temp, n.index)) return std::nullopt;
  return n;
}

// The note's bytes ("" when there is none, or what is there is no regular
// file of a few bytes: never followed).
constexpr uint64_t kNoteMaxBytes = 4096;
std::string NoteBytes(const std::string& note_path) {
  auto bytes = ReadRegularFile(note_path, kNoteMaxBytes);
  if (!bytes.ok()) return {};
  return std::string(reinterpret_cast<const char*>(bytes.value().data()), bytes.value().size());
}

// Puts `text` in place as the note `path`: written whole and synced under
// a temporary name, then renamed. The file layer's own calls, as this runs
// where the creation lock is held.
int PutNote(const std::string& path, const std::string& text, bool locked) {
  const std::string temp = TemporaryName(path);
  platform::Handle h = platform::kNoHandle;
  if (const int err = platform::CreateNew(temp.c_str(), 0666, &h); err != 0) return err;
  int err = platform::WriteAll(h, text.data(), text.size());
  if (err == 0) err = platform::Sync(h);
  platform::Close(h);
  if (err == 0) err = platform::Rename(temp.c_str(), path.c_str());
  if (err != 0) {
    platform::Remove(temp.c_str());
    return err;
  }
  if (locked) ChangedLocked(path);
  else Changed(path);
  return 0;
}

}  // namespace

std::string PairNoteName(const std::string& data_path) {
  return FolderPrefix(data_path) + "." + LastElement(data_path) + ".pair";
}

base::Status OutputFile::CommitPair(OutputFile& first, OutputFile& second, const std::function<base::Status()>& fault) {
  OutputFile* const both[2] = {&first, &second};
  for (OutputFile* f : both) {
    f->file_.Close();
    // Not a file of this mode: only a name in use is put in place here.
    if (f->marked_ == nullptr) return base::Error{"commit " + f->file_.path() + ": not being written"};
  }
  if (first.final_.empty() || second.final_.empty() || !IsIndexOf(LastElement(second.final_), LastElement(first.final_)))
    return CommitInTurn(first, second, fault);

  // Both names are in use: the old files read as a pair until the note is
  // in place, the new ones from then on.
  const std::string note_path = PairNoteName(first.final_);
  std::string backup;  // the old data file under a second name, for a failure to put back
  // Listed as unfinished, so that an interrupt before the renames removes it too.
  std::unique_ptr<const std::string> backup_mark;
  const auto unmark_backup = [&backup_mark] {
    if (backup_mark) UnmarkUnfinished(backup_mark.get());
    backup_mark.reset();
  };
  const auto drop_backup = [&] {
    unmark_backup();
    if (!backup.empty()) platform::Remove(backup.c_str());
    backup.clear();
  };
  {
    std::shared_lock<std::shared_mutex> creating(State().creation_mu);
    const std::string keep = TemporaryName(first.final_);
    if (platform::Link(first.final_.c_str(), keep.c_str()) == 0) {
      backup = keep;
      backup_mark = std::make_unique<const std::string>(keep);
      MarkUnfinished(backup_mark.get());
    }
  }
  if (!backup.empty()) Changed(backup);
  base::Status result = fault ? fault() : base::Status{};
  Note note;
  note.data_temp = LastElement(*first.marked_), note.index_temp = LastElement(*second.marked_);
  note.index = LastElement(second.final_), note.backup = LastElement(backup);
  if (result.ok()) {
    if (const int err = PutNote(note_path, NoteText(note), false); err != 0)
      result = base::Error{ErrorText("write", note_path, err)};
  }
  if (!result.ok()) {
    drop_backup();
    first.Discard();
    second.Discard();
    return result;
  }
  bool note_holds = false;  // the note is the pair's way forward: the temporaries are not to be removed
  {
    // The renames under the creation lock: an interrupt meanwhile waits.
    std::shared_lock<std::shared_mutex> creating(State().creation_mu);
    if (fault) result = fault();
    if (result.ok()) {
      if (const int err = platform::Rename(first.marked_->c_str(), first.final_.c_str()); err != 0)
        result = base::Error{ErrorText("rename", first.final_, err)};
    }
    if (!result.ok()) {
      // The old files are as they were: without the note they are the pair.
      platform::Remove(note_path.c_str());
    } else {
      first.Unmark();
      ChangedLocked(first.final_);
      if (fault) result = fault();
      if (result.ok()) {
        if (const int err = platform::Rename(second.marked_->c_str(), second.final_.c_str()); err != 0)
          result = base::Error{ErrorText("rename", second.final_, err)};
      }
      if (result.ok()) {
        second.Unmark();
        ChangedLocked(second.final_);
        // Both in place: the names alone are the pair.
        if (platform::Remove(note_path.c_str()) == 0) ChangedLocked(note_path);
      } else {
        // Back to the old pair: the note first says the data file is the
        // old one, which then takes its name again.
        note.forward = false;
        note.data_temp.clear(), note.index_temp.clear();
        if (backup.empty() || PutNote(note_path, NoteText(note), true) != 0) {
          note_holds = true;  // it cannot go back: the note leads forward, for the next run to finish
        } else if (unmark_backup(), platform::Rename(backup.c_str(), first.final_.c_str()) == 0) {
          backup.clear();
          ChangedLocked(first.final_);
          platform::Remove(note_path.c_str());
        } else {
          backup.clear();  // the note leads back to it: left for the next run to put in place
        }
      }
    }
  }
  StopIfDue();
  drop_backup();
  if (note_holds) second.Unmark();
  first.Discard();  // what did not take its name
  second.Discard();
  return result;
}

base::Status OutputFile::CommitInTurn(OutputFile& first, OutputFile& second,
                                      const std::function<base::Status()>& fault) {
  OutputFile* const both[2] = {&first, &second};
  std::vector<std::string> changed;
  base::Status result;
  {
    // Both renames under the creation lock: an interrupt meanwhile waits,
    // then finds each temporary listed (and removes it) or in its place.
    std::shared_lock<std::shared_mutex> creating(State().creation_mu);
    std::string backup;  // first's old file under a second name, while second is not in place
    const bool renames_second = !second.final_.empty();
    for (int k = 0; k < 2 && result.ok(); ++k) {
      OutputFile& f = *both[k];
      if (f.final_.empty()) {  // a free name, created as itself: in place already
        f.Unmark();
        continue;
      }
      if (fault) result = fault();
      if (!result.ok()) break;
      if (k == 0 && renames_second && platform::KindOf(f.final_.c_str()) != platform::Kind::kMissing) {
        const std::string keep = TemporaryName(f.final_);
        if (platform::Link(f.final_.c_str(), keep.c_str()) == 0) backup = keep;
      }
      if (const int err = platform::Rename(f.marked_->c_str(), f.final_.c_str()); err != 0) {
        result = base::Error{ErrorText("rename", f.final_, err)};
        break;
      }
      f.Unmark();
      changed.push_back(f.final_);
    }
    if (!result.ok() && !changed.empty() && !backup.empty()) {
      // Second could not take its name: first's name gets its old file back.
      if (platform::Rename(backup.c_str(), first.final_.c_str()) == 0) backup.clear();
    }
    if (!backup.empty()) platform::Remove(backup.c_str());
  }
  for (const std::string& path : changed) Changed(path);
  first.Discard();  // what did not take its name
  second.Discard();
  return result;
}

namespace {

// `first` when it can be read, else `second`.
base::Result<base::ByteView> ReadEither(const std::string& first, const std::string& second) {
  if (!first.empty()) {
    auto bytes = ReadFile(first);
    if (bytes.ok()) return bytes;
  }
  return ReadFile(second);
}

}  // namespace

base::Result<PairBytes> ReadPair(const std::string& data_path, const std::string& index_path) {
  constexpr int kAttempts = 16;
  const std::string note_path = PairNoteName(data_path), dir = FolderPrefix(data_path);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string before = NoteBytes(note_path);
    const std::optional<Note> note = before.empty() ? std::nullopt : ParseNote(before, LastElement(data_path));
    PairBytes out;
    out.index_path = note ? dir + note->index : index_path;
    std::string index_now, data_now;
    if (note) {
      index_now = note->forward ? dir + note->index_temp : std::string();
      data_now = dir + (note->forward ? note->data_temp : note->backup);
    }
    auto index = ReadEither(index_now, out.index_path);
    if (!index.ok()) return index.error();
    auto data = ReadEither(data_now, data_path);
    if (!data.ok()) return data.error();
    // A pair put in place meanwhile, note and all, between the reading of
    // the index and that of the data file, shows in the note or the index
    // read again: then it is read again whole.
    if (NoteBytes(note_path) != before) continue;
    auto index_again = ReadEither(index_now, out.index_path);
    if (!index_again.ok() || index_again.value().size() != index.value().size() ||
        (index.value().size() > 0 &&
         std::memcmp(index_again.value().data(), index.value().data(), index.value().size()) != 0))
      continue;
    out.index = std::move(index).value();
    out.data = std::move(data).value();
    return out;
  }
  return base::Error{"read " + data_path + ": the library changed " + std::to_string(kAttempts) +
                     " times while it was being read; try again when it is written"};
}

void RecoverPairs(const std::string& dir) {
  std::vector<std::string> names;
  if (platform::ListDirectory(dir.c_str(), &names) != 0) return;
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (name.size() <= 6 || name[0] != '.' || !name.ends_with(".pair")) continue;
    const std::string note_path = JoinPath(dir, name);
    const std::string data_path = JoinPath(dir, name.substr(1, name.size() - 6));
    const std::string text = NoteBytes(note_path);
    const std::optional<Note> note = ParseNote(text, LastElement(data_path));
    if (!note) continue;  // not a note this layer wrote: left as it is
    const auto put = [&](const std::string& from, const std::string& to) {
      const std::string from_path = JoinPath(dir, from);
      if (!IsRegularName(from_path)) return true;  // in place already (or never ours)
      if (platform::Rename(from_path.c_str(), to.c_str()) != 0) return false;
      Changed(to);
      return true;
    };
    bool done = false;
    if (note->forward) {
      done = put(note->data_temp, data_path) && put(note->index_temp, JoinPath(dir, note->index));
    } else if (put(note->backup, data_path)) {
      done = true;
      for (const std::string& temp : {note->data_temp, note->index_temp})
        if (!temp.empty() && IsRegularName(JoinPath(dir, temp))) (void)Remove(JoinPath(dir, temp));
    }
    if (done) (void)Remove(note_path);
  }
}

namespace {

// The process number of a temporary's name ".NAME.PID-N.part", or 0.
uint64_t PartOwner(const std::string& name) {
  constexpr std::string_view kEnd = ".part";
  if (name.size() < 2 + kEnd.size() || name[0] != '.' || !name.ends_with(kEnd)) return 0;
  const std::string_view rest = std::string_view(name).substr(0, name.size() - kEnd.size());
  const size_t dash = rest.rfind('-');
  if (dash == std::string_view::npos || dash + 1 == rest.size()) return 0;
  for (char c : rest.substr(dash + 1))
    if (c < '0' || c > '9') return 0;
  const size_t dot = rest.rfind('.', dash);
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == dash || dash - dot > 20) return 0;
  uint64_t pid = 0;
  for (char c : rest.substr(dot + 1, dash - dot - 1)) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + static_cast<uint64_t>(c - '0');
  }
  return pid;
}

}  // namespace

int RemoveLeftovers(const std::string& dir) {
  std::vector<std::string> names;
  if (platform::ListDirectory(dir.c_str(), &names) != 0) return 0;
  std::sort(names.begin(), names.end());
  int removed = 0;
  for (const std::string& name : names) {
    const uint64_t pid = PartOwner(name);
    if (pid == 0 || pid == platform::ProcessId() || platform::ProcessAlive(pid)) continue;
    const std::string path = JoinPath(dir, name);
    if (!IsRegularName(path)) continue;  // a link, a folder, a pipe: not a temporary of ours
    if (Remove(path).ok()) ++removed;
  }
  return removed;
}

void OutputFile::Unmark() {
  if (marked_ == nullptr) return;
  UnmarkUnfinished(marked_.get());
  marked_.reset();
}

void OutputFile::Discard() {
  file_.Close();  // a file still open cannot be removed everywhere
  if (marked_ == nullptr) return;
  const std::string removed = *marked_;
  {
    // Under the creation lock, so that an interrupt meanwhile finds the file
    // either still listed or already gone.
    std::shared_lock<std::shared_mutex> creating(State().creation_mu);
    platform::Remove(marked_->c_str());
    Unmark();
  }
  Changed(removed);
}

void RemoveUnfinishedOnInterrupt() { platform::OnInterrupt(RemoveUnfinishedAndExit); }

void SetInterruptNote(std::string note) {
  std::lock_guard<std::mutex> lock(State().note_mu);
  State().note = std::move(note);
}

base::Result<FolderLock> FolderLock::Take(const std::string& dir, Failure* why) {
  const std::string path = JoinPath(dir, ".spritekit.lock");
  const auto fail = [why](Failure f, std::string text) {
    if (why != nullptr) *why = f;
    return base::Error{std::move(text)};
  };
  File f;
  if (const int err = platform::OpenLockFile(path.c_str(), 0666, &f.h_); err != 0) {
    f.h_ = platform::kNoHandle;
    if (err == platform::kErrNotRegular)
      return fail(Failure::kNotRegular, path + " is not a regular file, so it cannot be the folder's lock; remove "
                                               "it and run again");
    return fail(Failure::kSystem, ErrorText("open", path, err));
  }
  f.path_ = path;
  Changed(path);
  if (const int err = platform::LockExclusive(f.h_); err != 0) {
    if (err == platform::kErrBusy) return fail(Failure::kHeld, dir + " is being written by another run; wait for it to end");
    return fail(Failure::kSystem, ErrorText("lock", path, err));
  }
  return FolderLock(std::move(f));
}

bool IsLink(const std::string& path) { return platform::IsLink(path.c_str()); }
bool IsRegularName(const std::string& path) { return platform::IsRegularName(path.c_str()); }

std::string NonRegularKind(const std::string& path) {
  if (platform::IsLink(path.c_str())) return "a link";
  if (platform::IsRegularName(path.c_str())) return {};
  switch (platform::KindOf(path.c_str())) {
    case platform::Kind::kMissing: return {};
    case platform::Kind::kDirectory: return "a folder";
    case platform::Kind::kOther: break;
  }
  return "a pipe, socket or device";
}

base::Status Remove(const std::string& path) {
  if (const int err = platform::Remove(path.c_str()); err != 0)
    return base::Error{ErrorText("remove", path, err)};
  Changed(path);
  return std::nullopt;
}

base::Result<base::ByteView> ReadRegularFile(const std::string& path, uint64_t max_bytes) {
  auto f = File::OpenRegular(path);
  if (!f.ok()) return f.error();
  const auto n = f.value().Size();
  if (!n.ok()) return n.error();
  if (static_cast<uint64_t>(n.value()) > max_bytes)
    return base::Error{"read " + path + ": more than " + std::to_string(max_bytes) + " bytes"};
  uint8_t* buf = nullptr;
  base::ByteView view = base::ByteView::Allocate(static_cast<size_t>(n.value()), &buf);
  const auto got = f.value().Read(buf, view.size());
  if (!got.ok()) return got.error();
  return got.value() == view.size() ? view : view.Sub(0, got.value());
}

base::Result<base::ByteView> ReadFile(const std::string& path, int64_t* size) {
  auto f = File::Open(path);
  if (!f.ok()) return f.error();
  const auto n = f.value().Size();
  if (!n.ok()) return n.error();
  if (size != nullptr) *size = n.value();
  uint8_t* buf = nullptr;
  base::ByteView view = base::ByteView::Allocate(static_cast<size_t>(n.value()), &buf);
  const auto got = f.value().Read(buf, view.size());
  if (!got.ok()) return got.error();
  return got.value() == view.size() ? view : view.Sub(0, got.value());
}

File::File(File&& o) noexcept : h_(std::exchange(o.h_, platform::kNoHandle)), path_(std::move(o.path_)) {}

File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    Close();
    h_ = std::exchange(o.h_, platform::kNoHandle);
    path_ = std::move(o.path_);
  }
  return *this;
}

void File::Close() {
  if (h_ != platform::kNoHandle) platform::Close(h_);
  h_ = platform::kNoHandle;
}

base::Result<File> File::Open(const std::string& path) {
  File f;
  if (const int err = platform::OpenRead(path.c_str(), &f.h_); err != 0) {
    f.h_ = platform::kNoHandle;
    return base::Error{ErrorText("open", path, err)};
  }
  f.path_ = path;
  return f;
}

base::Result<File> File::OpenRegular(const std::string& path) {
  File f;
  if (const int err = platform::OpenRegular(path.c_str(), &f.h_); err != 0) {
    f.h_ = platform::kNoHandle;
    return base::Error{ErrorText("open", path, err)};
  }
  f.path_ = path;
  return f;
}

base::Result<File> File::Create(const std::string& path, unsigned perm, bool read_write) {
  File f;
  if (const int err = platform::CreateTruncate(path.c_str(), read_write, perm, &f.h_); err != 0) {
    f.h_ = platform::kNoHandle;
    return base::Error{ErrorText("open", path, err)};
  }
  f.path_ = path;
  return f;
}

base::Result<File> File::CreateNew(const std::string& path, unsigned perm) {
  File f;
  if (const int err = platform::CreateNew(path.c_str(), perm, &f.h_); err != 0) {
    f.h_ = platform::kNoHandle;
    return base::Error{ErrorText("open", path, err)};
  }
  f.path_ = path;
  return f;
}

base::Result<int64_t> File::Size() const {
  int64_t size = 0;
  bool is_dir = false;
  if (const int err = platform::Size(h_, &size, &is_dir); err != 0)
    return base::Error{ErrorText("stat", path_, err)};
  if (is_dir) return base::Error{ErrorText("read", path_, platform::kErrIsDir)};
  return size;
}

base::Result<size_t> File::Read(uint8_t* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    size_t got = 0;
    if (const int err = platform::ReadSome(h_, buf + done, n - done, &got); err != 0)
      return base::Error{ErrorText("read", path_, err)};
    if (got == 0) break;
    done += got;
  }
  return done;
}

base::Status File::Write(const uint8_t* data, size_t n) {
  if (const int err = platform::WriteAll(h_, data, n); err != 0)
    return base::Error{ErrorText("write", path_, err)};
  Changed(path_);
  return std::nullopt;
}

}  // namespace fs
