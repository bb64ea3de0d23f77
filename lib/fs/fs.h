// Files and directories for the programs, with failures as error values
// whose texts are worded the way the platform words them:
// "open x.lib: no such file or directory" (operation, path, reason).
// The system calls behind it are in platform/platform.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "base/sink.h"
#include "platform/platform.h"

namespace fs {

// "<op> <path>: <reason>" for the system's error number `err`.
std::string ErrorText(std::string_view op, std::string_view path, int err);

// Path syntax, by default this system's. POSIX: '/' separates elements.
// Windows: '/' and '\\' both do, '\\' joins them, and a volume name may
// lead the path ("C:", "\\\\host\\share", "\\\\.\\device"), as Go reads them.
using platform::PathStyle;
bool IsSeparator(char c, PathStyle style = platform::kPathStyle);
// The length of the volume name at the start of `path` (0 when none).
size_t VolumeNameLength(std::string_view path, PathStyle style = platform::kPathStyle);

// Lexical clean of a path: "." elements dropped, ".." resolved against the
// element before it, doubled separators merged, elements joined by the
// style's separator, a volume name kept in front.
std::string CleanPath(std::string_view path, PathStyle style = platform::kPathStyle);
// Joins the non-empty elements with the style's separator and cleans the result.
std::string JoinPath(std::string_view dir, std::string_view name, PathStyle style = platform::kPathStyle);

// Whether a name can be looked at (a file, a directory or anything else).
bool Exists(const std::string& path);
// Whether a name can be looked at and is not a directory.
bool IsFile(const std::string& path);
// The names in a directory, without "." and "..", in byte order.
base::Result<std::vector<std::string>> ListDirectory(const std::string& path);

// Creates `path` and every missing parent with the permission bits `perm`
// (reduced by the file-creation mask). An existing directory is fine; an
// existing file fails with "mkdir PATH: not a directory". The error names
// the element that could not be made.
base::Status MkdirAll(std::string_view path, unsigned perm = 0777);

// Removes a file or an empty directory.
base::Status Remove(const std::string& path);

// The whole content of a file, in one buffer of the size the file has when
// it is opened: a file that grows meanwhile is not read further, one that
// shrinks gives what is left. `*size`, when given, receives the size at
// opening, to tell a short read.
base::Result<base::ByteView> ReadFile(const std::string& path, int64_t* size = nullptr);

// The same for a file that must be a regular file under its own name: a
// symbolic link, a directory, a pipe or a device is refused ("open PATH:
// not a regular file") without waiting on it, and so is a file of more
// than `max_bytes` ("read PATH: more than N bytes").
base::Result<base::ByteView> ReadRegularFile(const std::string& path, uint64_t max_bytes);

// Whether the name is a symbolic link itself.
bool IsLink(const std::string& path);
// Whether the name is a regular file itself (not a link, directory, pipe or device).
bool IsRegularName(const std::string& path);
// What the name is, in a few words, when it is there but is not a regular
// file itself: "a link", "a folder", "a pipe, socket or device"; empty for
// a regular file and for a missing name.
std::string NonRegularKind(const std::string& path);

// An open file, closed when it goes out of scope. Its errors name its path.
class File {
 public:
  File() = default;
  File(File&& o) noexcept;
  File& operator=(File&& o) noexcept;
  ~File() { Close(); }

  static base::Result<File> Open(const std::string& path);  // for reading
  // For reading a regular file only (platform::OpenRegular).
  static base::Result<File> OpenRegular(const std::string& path);
  // Creates or truncates `path` for writing (and reading, with `read_write`);
  // a new file gets `perm`, reduced by the file-creation mask.
  static base::Result<File> Create(const std::string& path, unsigned perm, bool read_write = false);
  // Creates `path` for writing only if nothing of that name exists yet.
  static base::Result<File> CreateNew(const std::string& path, unsigned perm);

  // The size of the file; a directory, which opens but cannot be read,
  // fails with "read PATH: is a directory".
  base::Result<int64_t> Size() const;
  // Reads until `n` bytes are in or the file ends; returns the count read.
  base::Result<size_t> Read(uint8_t* buf, size_t n);
  // Writes all `n` bytes.
  base::Status Write(const uint8_t* data, size_t n);

  const std::string& path() const { return path_; }
  // Whether it is an ordinary file, not a device, pipe or console.
  bool IsRegular() const { return platform::IsRegularFile(h_); }
  void Close();

 private:
  friend class OutputFile;
  friend class FolderLock;
  platform::Handle h_ = platform::kNoHandle;
  std::string path_;
};

// A sink that writes to an open File it does not own.
class FileSink final : public base::Sink {
 public:
  explicit FileSink(File& file) : file_(file) {}
  base::Status Write(const uint8_t* data, size_t n) override { return file_.Write(data, n); }

 private:
  File& file_;
};

// A file being written, kept only once it is complete: from its creation
// until Commit it is unfinished, and an unfinished file is removed when the
// object goes out of scope (a write error, a fatal condition, an exception
// on the way out) and, once RemoveUnfinishedOnInterrupt is armed, by SIGINT
// or SIGTERM before the process ends (with 130 or 143). Keep leaves a file
// the run gave up on where it is, on purpose. Creating a file and an
// interrupt exclude each other, so no file is made after the interrupt has
// removed what it found.
class OutputFile final : public base::Sink {
 public:
  // How the file is made.
  enum class Mode {
    kCreate,     // created, or an existing file truncated
    kCreateNew,  // created only if nothing of that name exists: what was there is never removed
    // A name in use is written under a temporary name beside it and put in
    // its place by Commit: until then the file of that name stays as it
    // was, and a failure or an interrupt leaves it so (removing only the
    // temporary); a link of that name is replaced itself, never written
    // through. A free name is created exclusively at once (a failure or an
    // interrupt removes it, as nothing was there before).
    kReplace,
  };

  // Makes `path` with the permission bits `perm` (reduced by the
  // file-creation mask), open for writing (and reading, with `read_write`).
  // Marked unfinished only once made, and only an ordinary file: a name the
  // run could not open, or a device such as /dev/null, is not its to remove.
  static base::Result<OutputFile> Create(const std::string& path, unsigned perm,
                                         Mode mode = Mode::kCreate, bool read_write = false);

  OutputFile(OutputFile&& o) noexcept = default;
  OutputFile& operator=(OutputFile&& o) noexcept;
  ~OutputFile() override { Discard(); }

  // Writes all n bytes at the end of what was written.
  base::Status Write(const uint8_t* data, size_t n) override;
  // The bytes written so far.
  uint64_t size() const { return size_; }
  // kReplace: whether the name was free, so that the file was made under
  // it at once (Commit then leaves it there; nothing was there before).
  bool Fresh() const { return final_.empty(); }
  const std::string& path() const { return file_.path(); }

  // Gives the handle back early, the file still unfinished: a file that
  // waits its turn needs no handle, and thousands may wait.
  void Close() { file_.Close(); }
  // Its last byte is written: it stays, whatever happens next. Closes it;
  // in kReplace mode puts it in its place (with `durable`, after the system
  // has written it to disk, so that not even a power cut leaves a cut file).
  base::Status Commit(bool durable = false);
  // Leaves the file as it is, complete or not, under its name, and closes
  // it: for a run that fails after creating the file and means to leave it.
  void Keep();
  // Has the system write what it holds of the file to its disk; the file
  // stays unfinished, for Commit or CommitPair.
  base::Status Sync();

  // Commits two complete files of the kReplace mode, the data file `first`
  // and the index `second` of a pair, as one change (`fault`, a test's
  // failing disk, is asked before each rename). When both names are in
  // use, the pair's note (PairNoteName) is put in place first, naming the
  // two temporaries: from then on the pair reads as the new one (ReadPair
  // takes each file from its temporary while it is there), and a kill at
  // any later point is finished by the next run that takes the folder's
  // lock (RecoverPairs). Then `first` takes its name, then `second`. An
  // interrupt waits until both are in place. When `second` cannot take its
  // name, the note is turned back to the old data file, kept meanwhile
  // under a second name (a hard link, where the file system has them), and
  // `first`'s name gets it back, so that a failure leaves both names as
  // they were. Once both are in place the note is removed.
  static base::Status CommitPair(OutputFile& first, OutputFile& second,
                                 const std::function<base::Status()>& fault = {});

 private:
  // CommitPair where one of the names is free: renamed one after the other.
  static base::Status CommitInTurn(OutputFile& first, OutputFile& second, const std::function<base::Status()>& fault);
  static base::Result<OutputFile> CreateUnderLock(const std::string& path, unsigned perm, Mode mode, bool read_write);
  OutputFile(File file, std::unique_ptr<const std::string> marked, std::string final_path = {})
      : file_(std::move(file)), marked_(std::move(marked)), final_(std::move(final_path)) {}
  void Discard();
  void Unmark();

  File file_;
  // The path as the interrupt finds it: the address stays when the object
  // moves. Null once committed or kept.
  std::unique_ptr<const std::string> marked_;
  uint64_t size_ = 0;
  std::string final_;  // kReplace: the name Commit gives it; empty otherwise
};

// The name kReplace writes under before Commit, for `path`: a dot file in
// the same folder, unique to this process and call.
std::string TemporaryName(const std::string& path);

// The note of a pair being put in place by OutputFile::CommitPair, beside
// its data file `data_path`: ".NAME.pair" in the same folder.
std::string PairNoteName(const std::string& data_path);

// The pair whose data file is `data_path` and whose index is `index_path`
// (as the reader found it), read so that it is the pair before a change or
// after it, never one file of each: the note read first and last, and the
// index read again last (a pair whose note or index changed meanwhile is
// read again, up to 16 times), each file taken from where the note says it
// is now. The index is read
// before the data file: an edit puts the data file in place first, and the
// new data file begins with the old one, so that the old index still reads
// beside it.
struct PairBytes {
  base::ByteView data, index;
  std::string index_path;  // the index as named (the note's, when there is one)
};
base::Result<PairBytes> ReadPair(const std::string& data_path, const std::string& index_path);

// Finishes, in the folder `dir`, what a run killed in OutputFile::CommitPair
// left: each pair's files put in place as its note says (or the old data
// file put back), and the notes of finished pairs removed. Only for a run
// that holds the folder's lock (no other writer is at work there). Best
// effort: what cannot be done is left for the next run.
void RecoverPairs(const std::string& dir);

// Removes, in the folder `dir` (not its subfolders), the temporaries
// (TemporaryName) of runs that ended without removing them: a regular file
// named ".NAME.PID-N.part" whose process PID is no longer running. The
// temporaries of a running process, and anything that is not a regular
// file under its own name (a link is never followed), are left. Only for a
// run that holds the folder's lock, after RecoverPairs. Returns how many
// were removed.
int RemoveLeftovers(const std::string& dir);

// An exclusive lock held on a folder for as long as the object lives, so
// that a second run writing into it is refused rather than interleaved.
// The lock is a file `.spritekit.lock` in the folder (left there; the lock
// itself goes with the process).
//
// The lock file is never followed nor truncated: a link, a folder, a pipe
// or a device under its name is refused, not used, so that nothing outside
// the folder is made or changed through it and no run waits on it.
class FolderLock {
 public:
  // Why Take failed.
  enum class Failure {
    kHeld,        // "DIR is being written by another run; wait for it to end"
    kNotRegular,  // "DIR/.spritekit.lock is not a regular file, so it cannot be the folder's lock; ..."
    kSystem,      // the lock file could not be made or locked ("open PATH: reason")
  };
  // Takes the lock; when it cannot, the error says why and `*why` (when
  // given) which of the failures it is.
  static base::Result<FolderLock> Take(const std::string& dir, Failure* why = nullptr);
  FolderLock(FolderLock&&) noexcept = default;
  FolderLock& operator=(FolderLock&&) noexcept = default;

 private:
  explicit FolderLock(File f) : file_(std::move(f)) {}
  File file_;
};

// A line to write on standard error when an interrupt ends the process
// (after the unfinished files are removed): how to go on. Empty: nothing.
void SetInterruptNote(std::string note);

// Arms the removal of unfinished files on interrupts; once per process, at
// the start of main, before any other thread is started. Without it an
// interrupt ends the process as usual.
void RemoveUnfinishedOnInterrupt();

// For the tests of what an interrupt or a kill leaves, at any point of a
// run and whatever the machine's speed: with SPRITEDUMP_STOP_AFTER="N SIGNAL"
// in the environment, right after the N-th change this layer makes to the
// file system (a file created, written to, synced, renamed into place or
// removed, a directory made, a lock file opened), the process sends itself
// SIGNAL (a number) and the thread that made the change waits for the
// signal to end it (platform::StopSelf), holding none of this layer's
// locks (a change made while an interrupt is held off, in
// OutputFile::CommitPair, stops at once for SIGKILL, which no handler
// takes, and for another signal once the renames are done). With a third word, "N SIGNAL TEXT", only changes to names that
// contain TEXT count. Read once, at the first change; without it a change
// costs one test of a flag.

}  // namespace fs
