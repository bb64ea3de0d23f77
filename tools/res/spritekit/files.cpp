#include "files.h"

#include "kit/output.h"

#include <cstring>

#include "base/format.h"
#include "exportdir/exportdir.h"

#include "fs/fs.h"
#include "platform/platform.h"

namespace spritekit {






bool NamesFolder(const std::string& path) {
  return !path.empty() && (path.back() == '/' || path.back() == '\\' || IsDirectory(path));
}

bool Exists(const std::string& path) { return fs::Exists(path); }

bool StdoutIsTerminal() { return platform::IsTerminal(platform::StdOut()); }

base::Status WriteStandardOutput(const uint8_t* data, size_t size) {
  if (const int err = platform::WriteAll(platform::StdOut(), data, size); err != 0)
    return base::Error{"write standard output: " + platform::ErrorReason(err)};
  return std::nullopt;
}

base::Status MakeDirectories(const std::string& dir) { return fs::MkdirAll(dir); }




base::Status MakeParentDirectories(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos || slash == 0) return {};
  return fs::MkdirAll(path.substr(0, slash));
}

base::Status WriteWholeFile(const std::string& path, const uint8_t* data, size_t size, bool durable) {
  // Under a temporary name, put in place once whole: a failure or an
  // interrupt leaves whatever had that name as it was.
  auto f = fs::OutputFile::Create(path, 0666, fs::OutputFile::Mode::kReplace);
  if (!f.ok()) return f.error();
  if (base::Status st = f.value().Write(data, size); !st.ok()) return st;
  return f.value().Commit(durable);
}

}  // namespace spritekit
