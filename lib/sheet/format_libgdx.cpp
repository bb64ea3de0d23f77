// libGDX's texture atlas (.atlas, text): every page with its regions. An
// animation's frames are regions of the animation's name with their place
// in it as index (what TextureAtlas.findRegions returns in order); frames in
// no animation are regions named after the frame, without ".png". libGDX
// measures a trimmed region's offset from the whole frame's bottom-left
// corner, y upwards, and has no anchor: each region also carries the
// frame's drawing offset (x and y, y down, in the sheet's pixels) as the
// extra value `drawoffset`, which libGDX's reader keeps with the region,
// and, where known, its index in its library as `libraryindex`.
#include <string>

#include "base/format.h"
#include "sheet/data_formats.h"
#include "sheet/page_view.h"

namespace sheet {
namespace {

std::string Region(const std::string& name, const SheetFrame& f, int64_t index) {
  const long long bottom = f.height - f.trim.y - f.trim.h;
  return name + "\n" +
         base::Format("  bounds: %lld, %lld, %lld, %lld\n", static_cast<long long>(f.frame.x),
                      static_cast<long long>(f.frame.y), static_cast<long long>(f.frame.w),
                      static_cast<long long>(f.frame.h)) +
         base::Format("  offsets: %lld, %lld, %lld, %lld\n", static_cast<long long>(f.trim.x), bottom,
                      static_cast<long long>(f.width), static_cast<long long>(f.height)) +
         base::Format("  index: %lld\n", static_cast<long long>(index)) +
         base::Format("  drawoffset: %lld, %lld\n", static_cast<long long>(f.offset_x),
                      static_cast<long long>(f.offset_y)) +
         (f.index >= 0 ? base::Format("  libraryindex: %lld\n", static_cast<long long>(f.index)) : std::string());
}

std::string Stem(const std::string& name) {
  return name.size() > 4 && name.ends_with(".png") ? name.substr(0, name.size() - 4) : name;
}

}  // namespace

std::string WriteLibgdx(const Sheet& sheet, const Files& files, int64_t) {
  std::string out;
  for (size_t p = 0; p < sheet.pages.size(); ++p) {
    const PageView v(sheet, static_cast<int64_t>(p));
    out += "\n" + files.images[p] + "\n";
    out += base::Format("size: %lld, %lld\n", static_cast<long long>(sheet.pages[p].width),
                        static_cast<long long>(sheet.pages[p].height));
    out += "format: RGBA8888\nfilter: Nearest, Nearest\nrepeat: none\n";
    for (const auto& [a, members] : v.animations) {
      const Animation& anim = sheet.animations[a];
      // The index is the frame's place in the whole animation, also when
      // the animation is spread over pages.
      size_t next = 0;
      for (int64_t k : members) {
        while (anim.frames[next] != k) ++next;
        out += Region(anim.name, sheet.frames[static_cast<size_t>(k)], static_cast<int64_t>(next++));
      }
    }
    for (int64_t k : v.frames)
      if (!v.animated[static_cast<size_t>(k)])
        out += Region(Stem(sheet.frames[static_cast<size_t>(k)].name), sheet.frames[static_cast<size_t>(k)], -1);
  }
  return out;
}

}  // namespace sheet
