// Where a job's files go. A job names its files by path (as the user gave
// the output: "out/Mon1.wil/00012.png") and makes them through an Output:
// on disk (DiskOutput: each file written beside its name and renamed into
// place once complete, as the programs always have), or in memory
// (MemoryOutput: the tests, and the viewer's downloads). What a job makes
// is byte for byte the same through either.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "base/sink.h"
#include "fs/fs.h"

namespace kit {

// What a name is now.
enum class Entry { kNone, kFile, kFolder, kOther };

// A file being made. It takes its name only on Commit; dropped before, it
// leaves nothing (and whatever had the name before stays as it was).
class OutFile : public base::Sink {
 public:
  // The bytes written so far.
  virtual uint64_t size() const = 0;
  // Has the bytes reach the disk before Commit (libraries, costly to lose).
  virtual base::Status Sync() = 0;
  // Puts the file in its place (`durable`: on disk first).
  virtual base::Status Commit(bool durable = false) = 0;
};

// A lock on a folder, held while the object lives.
class Held {
 public:
  virtual ~Held() = default;
};

// Called before each write, sync and rename of a pair; an error stops it
// there, as a failing disk would. For tests.
using FaultHook = std::function<base::Status()>;

class Output {
 public:
  virtual ~Output() = default;

  virtual Entry What(const std::string& path) const = 0;
  bool IsFolder(const std::string& path) const { return What(path) == Entry::kFolder; }
  bool Exists(const std::string& path) const { return What(path) != Entry::kNone; }
  // Whether a name is there at all, a dangling link included.
  virtual bool Taken(const std::string& path) const { return Exists(path); }
  // True for a folder that holds at least one entry.
  virtual bool HasEntries(const std::string& dir) const = 0;
  // The names of the files (not folders) in `dir`, sorted.
  virtual base::Result<std::vector<std::string>> Files(const std::string& dir) const = 0;
  // The names of the folders in `dir`, sorted.
  virtual base::Result<std::vector<std::string>> Folders(const std::string& dir) const = 0;
  // The whole file `path`, when it is a regular file of at most `max` bytes.
  virtual base::Result<base::ByteView> Read(const std::string& path, uint64_t max) const = 0;
  // The size of the file `path`; nothing when it cannot be looked at.
  virtual std::optional<uint64_t> Size(const std::string& path) const = 0;

  // Makes `dir` and its missing parents; an existing folder is fine.
  virtual base::Status MakeFolders(const std::string& dir) = 0;
  // Removes a file.
  virtual base::Status Remove(const std::string& path) = 0;
  // Starts the file `path` (see OutFile). "-": standard output, where the
  // output has one (on disk what is written there goes out at once).
  virtual base::Result<std::unique_ptr<OutFile>> Create(const std::string& path) = 0;
  // Commits two complete files as one change, as far as two names allow
  // (fs::OutputFile::CommitPair): a library's data file and its index.
  virtual base::Status CommitPair(OutFile& first, OutFile& second, const FaultHook& fault = {}) = 0;
  // Takes the lock of the folder `dir` (which exists), refused while
  // another run holds it. `*status`: 2 when it is held or its file is not
  // a regular file, 1 when it cannot be made. Once held, what a killed run
  // left in the folder is put right (Tidy).
  virtual base::Result<std::unique_ptr<Held>> Lock(const std::string& dir, int* status) = 0;
  // In a folder of a locked one: what a killed run left there goes (on
  // disk, a pair put in place halfway is finished and the temporaries of
  // runs no longer running are removed; fs::RecoverPairs, RemoveLeftovers).
  virtual void Tidy(const std::string& dir) = 0;

  // `data` written whole as the file `path`.
  base::Status WriteFile(const std::string& path, const uint8_t* data, size_t size, bool durable = false);
  base::Status WriteFile(const std::string& path, const std::string& text) {
    return WriteFile(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  // Makes the folder a file `path` goes into, when it names one.
  base::Status MakeParentFolders(const std::string& path);

  // Removes every file this output made under a name that was free, and
  // then every folder it made (deepest first, when empty): what a
  // cancelled job leaves. Files it replaced stay replaced.
  void RemoveMade();

 protected:
  // Implementations tell what they made; from any thread.
  void Made(const std::string& path, bool folder);

 private:
  std::mutex made_mu_;
  std::vector<std::string> made_files_, made_folders_;
};

// The file system. A file is written under a temporary name beside its own
// and renamed into place by Commit; a link of its name is replaced, never
// written through; an interrupt removes what is unfinished.
class DiskOutput final : public Output {
 public:
  Entry What(const std::string& path) const override;
  bool Taken(const std::string& path) const override;
  bool HasEntries(const std::string& dir) const override;
  base::Result<std::vector<std::string>> Files(const std::string& dir) const override;
  base::Result<std::vector<std::string>> Folders(const std::string& dir) const override;
  base::Result<base::ByteView> Read(const std::string& path, uint64_t max) const override;
  std::optional<uint64_t> Size(const std::string& path) const override;
  base::Status MakeFolders(const std::string& dir) override;
  base::Status Remove(const std::string& path) override;
  base::Result<std::unique_ptr<OutFile>> Create(const std::string& path) override;
  base::Status CommitPair(OutFile& first, OutFile& second, const FaultHook& fault = {}) override;
  base::Result<std::unique_ptr<Held>> Lock(const std::string& dir, int* status) override;
  void Tidy(const std::string& dir) override;
};

// Files in memory, by the paths the job gives them (compared as given:
// "out/a.png" and "./out/a.png" are two names). Safe from several threads.
class MemoryOutput final : public Output {
 public:
  Entry What(const std::string& path) const override;
  bool HasEntries(const std::string& dir) const override;
  base::Result<std::vector<std::string>> Files(const std::string& dir) const override;
  base::Result<std::vector<std::string>> Folders(const std::string& dir) const override;
  base::Result<base::ByteView> Read(const std::string& path, uint64_t max) const override;
  std::optional<uint64_t> Size(const std::string& path) const override;
  base::Status MakeFolders(const std::string& dir) override;
  base::Status Remove(const std::string& path) override;
  base::Result<std::unique_ptr<OutFile>> Create(const std::string& path) override;
  base::Status CommitPair(OutFile& first, OutFile& second, const FaultHook& fault = {}) override;
  base::Result<std::unique_ptr<Held>> Lock(const std::string& dir, int* status) override;
  void Tidy(const std::string&) override {}

  // Every file made, by path; "-" is what went to standard output. Once
  // the job is done.
  const std::map<std::string, base::ByteView>& files() const { return files_; }

 private:
  friend class MemoryFile;
  Entry WhatLocked(const std::string& path) const;
  mutable std::mutex mu_;
  std::map<std::string, base::ByteView> files_;
  std::set<std::string> folders_;
  std::set<std::string> locked_;
};

}  // namespace kit
