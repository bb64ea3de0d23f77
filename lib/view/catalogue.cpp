#include "view/catalogue.h"

#include "fs/fs.h"
#include "kit/libraries.h"
#include "kit/paths.h"

namespace view {
namespace {

int64_t SizeOnDisk(const std::string& path) {
  if (path.empty()) return 0;
  auto file = fs::File::Open(path);
  if (!file.ok()) return 0;
  auto size = file.value().Size();
  return size.ok() ? static_cast<int64_t>(size.value()) : 0;
}

}  // namespace

Catalogue Catalogue::Build(const std::vector<std::string>& inputs, kit::Reporter& reporter, bool& failed) {
  Catalogue c;
  for (const std::string& path : kit::FindLibraries(inputs, reporter, failed)) {
    auto opened = kit::OpenLibrary(path);
    if (!opened.ok()) {
      reporter.Problem(opened.error().Text(library::Wording::kEnglish));
      failed = true;
      continue;
    }
    auto e = std::make_unique<LibraryEntry>();
    e->id = static_cast<int64_t>(c.entries_.size());
    e->opened = std::move(opened).value();
    e->path = e->opened.path;
    e->name = kit::BaseName(e->opened.path);
    e->format = std::string(e->opened.format->name);
    e->counts = kit::CountFrames(*e->opened.lib);
    e->bytes = SizeOnDisk(e->opened.path) + SizeOnDisk(e->opened.index_path);
    c.entries_.push_back(std::move(e));
  }
  return c;
}

const LibraryEntry* Catalogue::Find(int64_t id) const {
  if (id < 0 || id >= static_cast<int64_t>(entries_.size())) return nullptr;
  return entries_[static_cast<size_t>(id)].get();
}

}  // namespace view
