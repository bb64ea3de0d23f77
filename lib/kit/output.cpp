#include "kit/output.h"

#include <algorithm>

#include "fs/fs.h"
#include "kit/paths.h"
#include "platform/platform.h"

namespace kit {

base::Status Output::WriteFile(const std::string& path, const uint8_t* data, size_t size, bool durable) {
  auto f = Create(path);
  if (!f.ok()) return f.error();
  if (base::Status st = f.value()->Write(data, size); !st.ok()) return st;
  return f.value()->Commit(durable);
}

base::Status Output::MakeParentFolders(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos || slash == 0) return {};
  return MakeFolders(path.substr(0, slash));
}

void Output::Made(const std::string& path, bool folder) {
  std::lock_guard<std::mutex> lock(made_mu_);
  (folder ? made_folders_ : made_files_).push_back(path);
}

void Output::RemoveMade() {
  std::vector<std::string> files, folders;
  {
    std::lock_guard<std::mutex> lock(made_mu_);
    files.swap(made_files_);
    folders.swap(made_folders_);
  }
  for (const std::string& f : files) (void)Remove(f);
  // Deepest first: a folder is made after the one it is in.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it)
    if (!HasEntries(*it)) (void)Remove(*it);
}

namespace {

// A file of the disk, under a temporary name until Commit.
// `made`: called once it is in place under a name that was free.
class DiskFile final : public OutFile {
 public:
  DiskFile(fs::OutputFile f, std::function<void()> made) : f_(std::move(f)), made_(std::move(made)) {}
  base::Status Write(const uint8_t* data, size_t n) override { return f_.Write(data, n); }
  uint64_t size() const override { return f_.size(); }
  base::Status Sync() override { return f_.Sync(); }
  base::Status Commit(bool durable) override {
    if (base::Status st = f_.Commit(durable); !st.ok()) return st;
    Placed();
    return {};
  }
  fs::OutputFile& file() { return f_; }
  void Placed() {
    if (made_) made_();
    made_ = {};
  }

 private:
  fs::OutputFile f_;
  std::function<void()> made_;
};

}  // namespace

// A file kept in memory until Commit.
class BufferedFile : public OutFile {
 public:
  base::Status Write(const uint8_t* data, size_t n) override {
    bytes_.insert(bytes_.end(), data, data + n);
    return {};
  }
  base::Status Take(std::vector<uint8_t>&& bytes) override {
    if (bytes_.empty()) {
      bytes_ = std::move(bytes);
      return {};
    }
    return Write(bytes.data(), bytes.size());
  }
  uint64_t size() const override { return bytes_.size(); }
  base::Status Sync() override { return {}; }

 protected:
  std::vector<uint8_t> bytes_;
};

namespace {

// Standard output: what is written goes out at once (a job that writes
// there writes its whole document, or line by line what it reads).
class StandardOutput final : public OutFile {
 public:
  base::Status Write(const uint8_t* data, size_t n) override {
    if (const int err = platform::WriteAll(platform::StdOut(), data, n); err != 0)
      return base::Error{"write standard output: " + platform::ErrorReason(err)};
    size_ += n;
    return {};
  }
  uint64_t size() const override { return size_; }
  base::Status Sync() override { return {}; }
  base::Status Commit(bool) override { return {}; }

 private:
  uint64_t size_ = 0;
};

class DiskLock final : public Held {
 public:
  explicit DiskLock(fs::FolderLock lock) : lock_(std::move(lock)) {}

 private:
  fs::FolderLock lock_;
};

}  // namespace

Entry DiskOutput::What(const std::string& path) const {
  if (!fs::Exists(path)) return Entry::kNone;
  if (!fs::IsFile(path)) return Entry::kFolder;
  return fs::NonRegularKind(path).empty() || fs::IsLink(path) ? Entry::kFile : Entry::kOther;
}

bool DiskOutput::Taken(const std::string& path) const { return fs::Exists(path) || fs::IsLink(path); }

bool DiskOutput::HasEntries(const std::string& dir) const {
  if (What(dir) != Entry::kFolder) return false;
  auto names = fs::ListDirectory(dir);
  return names.ok() && !names.value().empty();
}

base::Result<std::vector<std::string>> DiskOutput::Files(const std::string& dir) const { return FilesIn(dir); }

base::Result<std::vector<std::string>> DiskOutput::Folders(const std::string& dir) const { return SubfoldersIn(dir); }

base::Result<base::ByteView> DiskOutput::Read(const std::string& path, uint64_t max) const {
  return fs::ReadRegularFile(path, max);
}

std::optional<uint64_t> DiskOutput::Size(const std::string& path) const {
  auto file = fs::File::Open(path);
  if (!file.ok()) return std::nullopt;
  auto bytes = file.value().Size();
  if (!bytes.ok()) return std::nullopt;
  return static_cast<uint64_t>(bytes.value());
}

base::Status DiskOutput::MakeFolders(const std::string& dir) {
  std::vector<std::string> missing;
  for (std::string d = dir; !d.empty() && d != "." && !fs::Exists(d);) {
    missing.push_back(d);
    const size_t slash = d.find_last_of("/\\");
    if (slash == std::string::npos || slash == 0) break;
    d.resize(slash);
  }
  const base::Status st = fs::MkdirAll(dir);
  for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    if (IsDirectory(*it)) Made(*it, true);
  return st;
}

base::Status DiskOutput::Remove(const std::string& path) { return fs::Remove(path); }

base::Result<std::unique_ptr<OutFile>> DiskOutput::Create(const std::string& path) {
  if (path == "-") return std::unique_ptr<OutFile>(std::make_unique<StandardOutput>());
  auto f = fs::OutputFile::Create(path, 0666, fs::OutputFile::Mode::kReplace);
  if (!f.ok()) return f.error();
  std::function<void()> made;
  if (f.value().Fresh()) made = [this, path] { Made(path, false); };
  return std::unique_ptr<OutFile>(std::make_unique<DiskFile>(std::move(f).value(), std::move(made)));
}

base::Status DiskOutput::CommitPair(OutFile& first, OutFile& second, const FaultHook& fault) {
  auto* a = dynamic_cast<DiskFile*>(&first);
  auto* b = dynamic_cast<DiskFile*>(&second);
  if (a == nullptr || b == nullptr) return base::Error{"a pair of files is committed only on the disk it is made on"};
  if (base::Status st = fs::OutputFile::CommitPair(a->file(), b->file(), fault); !st.ok()) return st;
  a->Placed();
  b->Placed();
  return {};
}

namespace {

// The folder lock on disk, and the putting right that goes with it.
base::Result<fs::FolderLock> LockOnDisk(const std::string& dir, int* status) {
  fs::FolderLock::Failure why = fs::FolderLock::Failure::kSystem;
  auto lock = fs::FolderLock::Take(dir, &why);
  // A refusal, as for an output that would be overwritten unasked.
  if (!lock.ok()) {
    *status = why == fs::FolderLock::Failure::kSystem ? 1 : 2;
    return lock;
  }
  // The folder is this run's alone now: what a killed run left is put right
  // (a pair put in place halfway finished, its temporaries removed).
  fs::RecoverPairs(dir);
  fs::RemoveLeftovers(dir);
  return lock;
}

}  // namespace

base::Result<std::unique_ptr<Held>> DiskOutput::Lock(const std::string& dir, int* status) {
  auto lock = LockOnDisk(dir, status);
  if (!lock.ok()) return lock.error();
  return std::unique_ptr<Held>(std::make_unique<DiskLock>(std::move(lock).value()));
}

void DiskOutput::Tidy(const std::string& dir) { fs::RemoveLeftovers(dir); }

// ---- in memory

namespace {

// The folders of `path`, outermost first ("a/b/c" -> "a", "a/b").
std::vector<std::string> Parents(const std::string& path) {
  std::vector<std::string> out;
  for (size_t i = 1; i < path.size(); ++i)
    if (path[i] == '/' || path[i] == '\\') out.push_back(path.substr(0, i));
  return out;
}

bool Inside(const std::string& path, const std::string& dir) {
  return path.size() > dir.size() + 1 && path.compare(0, dir.size(), dir) == 0 &&
         (path[dir.size()] == '/' || path[dir.size()] == '\\');
}

// The part of `path` after `dir` and its separator, when it holds no further folder.
bool DirectlyIn(const std::string& path, const std::string& dir, std::string* name) {
  if (!Inside(path, dir)) return false;
  std::string rest = path.substr(dir.size() + 1);
  if (rest.find_first_of("/\\") != std::string::npos) return false;
  *name = std::move(rest);
  return true;
}

std::string Trimmed(std::string dir) {
  while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  return dir;
}

}  // namespace

class MemoryFile final : public BufferedFile {
 public:
  MemoryFile(MemoryOutput& out, std::string path) : out_(out), path_(std::move(path)) {}
  base::Status Commit(bool) override {
    bool fresh = false;
    {
      std::lock_guard<std::mutex> lock(out_.mu_);
      fresh = out_.files_.count(path_) == 0;
      out_.files_[path_] = base::ByteView::Adopt(std::move(bytes_));
    }
    bytes_ = {};
    if (fresh) out_.Made(path_, false);
    return {};
  }

 private:
  MemoryOutput& out_;
  std::string path_;
};

namespace {

class MemoryLock final : public Held {
 public:
  MemoryLock(std::mutex& mu, std::set<std::string>& locked, std::string dir)
      : mu_(mu), locked_(locked), dir_(std::move(dir)) {}
  ~MemoryLock() override {
    std::lock_guard<std::mutex> lock(mu_);
    locked_.erase(dir_);
  }

 private:
  std::mutex& mu_;
  std::set<std::string>& locked_;
  std::string dir_;
};

}  // namespace

Entry MemoryOutput::WhatLocked(const std::string& path) const {
  if (files_.count(path) > 0) return Entry::kFile;
  if (path == "." || folders_.count(path) > 0) return Entry::kFolder;
  return Entry::kNone;
}

Entry MemoryOutput::What(const std::string& given) const {
  std::lock_guard<std::mutex> lock(mu_);
  return WhatLocked(Trimmed(given));
}

bool MemoryOutput::HasEntries(const std::string& given) const {
  const std::string dir = Trimmed(given);
  std::lock_guard<std::mutex> lock(mu_);
  if (WhatLocked(dir) != Entry::kFolder) return false;
  for (const auto& [path, bytes] : files_)
    if (dir == "." || Inside(path, dir)) return true;
  for (const std::string& f : folders_)
    if (dir == "." || Inside(f, dir)) return true;
  return false;
}

namespace {

// The names of the entries `path_of` gives for each of `all` that lie
// directly in `dir` (the output's top for "."), sorted.
template <class All, class PathOf>
std::vector<std::string> NamesIn(const std::string& dir, const All& all, PathOf path_of) {
  std::vector<std::string> names;
  std::string name;
  for (const auto& entry : all) {
    const std::string& path = path_of(entry);
    if (dir == ".") {
      if (path.find_first_of("/\\") == std::string::npos) names.push_back(path);
    } else if (DirectlyIn(path, dir, &name)) {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

base::Result<std::vector<std::string>> MemoryOutput::Files(const std::string& given) const {
  const std::string dir = Trimmed(given);
  std::lock_guard<std::mutex> lock(mu_);
  if (WhatLocked(dir) != Entry::kFolder) return base::Error{"open " + dir + ": no such file or directory"};
  return NamesIn(dir, files_, [](const auto& file) -> const std::string& { return file.first; });
}

base::Result<std::vector<std::string>> MemoryOutput::Folders(const std::string& given) const {
  const std::string dir = Trimmed(given);
  std::lock_guard<std::mutex> lock(mu_);
  if (WhatLocked(dir) != Entry::kFolder) return base::Error{"open " + dir + ": no such file or directory"};
  return NamesIn(dir, folders_, [](const std::string& folder) -> const std::string& { return folder; });
}

base::Result<base::ByteView> MemoryOutput::Read(const std::string& path, uint64_t max) const {
  std::lock_guard<std::mutex> lock(mu_);
  const auto it = files_.find(path);
  if (it == files_.end()) return base::Error{"open " + path + ": no such file or directory"};
  if (it->second.size() > max) return base::Error{"read " + path + ": more than " + std::to_string(max) + " bytes"};
  return it->second;
}

std::optional<uint64_t> MemoryOutput::Size(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mu_);
  const auto it = files_.find(path);
  if (it == files_.end()) return std::nullopt;
  return it->second.size();
}

base::Status MemoryOutput::MakeFolders(const std::string& given) {
  const std::string dir = Trimmed(given);
  if (dir.empty() || dir == ".") return {};
  std::vector<std::string> all = Parents(dir);
  all.push_back(dir);
  std::vector<std::string> made;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (const std::string& d : all) {
      if (files_.count(d) > 0) return base::Error{"mkdir " + d + ": not a directory"};
      if (folders_.insert(d).second) made.push_back(d);
    }
  }
  for (const std::string& d : made) Made(d, true);
  return {};
}

base::Status MemoryOutput::Remove(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  if (files_.erase(path) == 0 && folders_.erase(Trimmed(path)) == 0)
    return base::Error{"remove " + path + ": no such file or directory"};
  return {};
}

base::Result<std::unique_ptr<OutFile>> MemoryOutput::Create(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  for (const std::string& d : Parents(path))
    if (d != "." && folders_.count(d) == 0) return base::Error{"open " + path + ": no such file or directory"};
  if (folders_.count(Trimmed(path)) > 0) return base::Error{"open " + path + ": is a directory"};
  return std::unique_ptr<OutFile>(std::make_unique<MemoryFile>(*this, path));
}

base::Status MemoryOutput::CommitPair(OutFile& first, OutFile& second, const FaultHook& fault) {
  if (fault)
    if (base::Status st = fault(); !st.ok()) return st;
  if (base::Status st = first.Commit(); !st.ok()) return st;
  return second.Commit();
}

base::Result<std::unique_ptr<Held>> MemoryOutput::Lock(const std::string& given, int* status) {
  const std::string dir = Trimmed(given);
  std::lock_guard<std::mutex> lock(mu_);
  if (!locked_.insert(dir).second) {
    *status = 2;
    return base::Error{dir + " is being written by another run; wait for it to end"};
  }
  return std::unique_ptr<Held>(std::make_unique<MemoryLock>(mu_, locked_, dir));
}

}  // namespace kit
