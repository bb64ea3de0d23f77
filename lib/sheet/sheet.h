// Sprite sheets: frames trimmed of their fully transparent margins, stored
// once however often they occur, packed onto pages, and described in the
// JSON-hash form that engines and sheet tools import.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "sheet/pack.h"

namespace sheet {

struct Box {
  int64_t x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Box&) const = default;
};

// The smallest box holding every pixel whose alpha is not 0; a frame with
// none keeps its top-left pixel, so that every frame has a place.
Box TrimBox(const uint8_t* rgba, int64_t width, int64_t height);

struct SheetFrame {
  std::string name;
  int64_t width = 0, height = 0;
  int64_t offset_x = 0, offset_y = 0;
  Box trim;            // where the stored part lies in the frame
  int64_t page = 0;
  Box frame;           // where it lies on the page (the size of `trim`)
  int64_t same_as = -1;  // the earlier frame whose pixels it shares, or -1
};

struct Page {
  int64_t width = 0, height = 0;
  std::vector<uint8_t> rgba;  // straight alpha, top row first; transparent between frames
};

struct Sheet {
  std::vector<SheetFrame> frames;  // in the order given
  std::vector<Page> pages;
};

// Collects frames one by one, keeping only the trimmed pixels of each
// distinct frame (the same trimmed size and bytes is stored once), then
// packs them onto pages.
class Builder {
 public:
  // Takes a frame: `rgba` is width x height x 4 bytes, width and height at
  // least 1; anything else is an error naming the frame.
  base::Status Add(const std::string& name, int64_t width, int64_t height, int64_t offset_x,
                   int64_t offset_y, const uint8_t* rgba, size_t size);
  // Packs what was added, in the order added.
  base::Result<Sheet> Finish(const PackOptions& options);

 private:
  struct Unique {
    Box size;  // w and h only
    std::vector<uint8_t> rgba;
  };
  std::vector<SheetFrame> frames_;
  std::vector<int64_t> unique_of_;  // per frame
  std::vector<Unique> uniques_;
  std::vector<int64_t> first_frame_;  // per unique
  std::vector<std::pair<uint64_t, int64_t>> by_hash_;  // kept sorted by hash
};

// The pivot of a frame: its anchor point, which lies at (-offset_x,
// -offset_y) from the frame's top-left corner, in the trimmed part's
// coordinates scaled to 0..1 (0,0 its top-left, 1,1 its bottom-right
// corner). It lies outside 0..1 when the anchor is outside the trimmed part.
struct Pivot {
  double x = 0, y = 0;
};
Pivot PivotOf(const SheetFrame& f);

// An animation in the sheet: frames `from` to `to` (positions in the order
// of all frames given, both included).
struct Tag {
  std::string name;
  int64_t from = 0, to = 0;
};

// The JSON-hash document of one page: `frames` (keyed by name, in the
// order given) for the frames on that page, and `meta` with `image`,
// `size`, `format` ("RGBA8888"), `scale` ("1"), `frameTags` (direction
// "forward") and, when there are several pages, `related_multi_packs` with
// the other pages' documents.
std::string PageJson(const Sheet& sheet, int64_t page, const std::string& image_name,
                     const std::vector<std::string>& other_documents,
                     const std::vector<Tag>& tags);

// The fraction of the pages' area covered by stored frames.
double FillRatio(const Sheet& sheet);

}  // namespace sheet
