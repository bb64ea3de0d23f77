#include "base/console.h"
#include "base/fatal.h"
#include "base/format.h"
#include "fs/fs.h"
#include "stream/stream.h"

namespace stream {
namespace {

// Prints the error on its own line of standard output and returns it marked
// as already reported.
base::Error Reported(base::Error e) {
  e.reported = true;
  base::Out(e.text + "\n");
  return e;
}

}  // namespace

base::Result<std::unique_ptr<CrystalFileStream>> NewCrystalFileStream(const std::string& filepath,
                                                                      StreamMode mode) {
  int64_t size = 0;
  auto bytes = fs::ReadFile(filepath, &size);
  if (!bytes.ok()) return Reported(bytes.error());
  base::ByteView view = std::move(bytes).value();
  if (static_cast<int64_t>(view.size()) != size)
    base::Raise(base::Format("读取长度异常，预期%lld, 实际%lld", static_cast<long long>(size),
                             static_cast<long long>(view.size())));
  return std::make_unique<CrystalFileStream>(std::move(view), mode, filepath);
}

}  // namespace stream
