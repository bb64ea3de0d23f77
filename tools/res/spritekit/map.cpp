// `spritekit map COMMAND`: the game's maps. `map info MAP...` describes each
// map (the job kit::MapInfo, lib/kit/map_info.h): its layout and size, the
// libraries each layer draws on, its doors, animated objects and lights.
// `map render MAP --libs DIR -o OUT.png` draws one (kit::MapRender).
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/console.h"
#include "command.h"
#include "kit/map_info.h"
#include "kit/map_render.h"
#include "kit/output.h"
#include "progress.h"
#include "summary.h"

namespace spritekit {
namespace {

// A map is a file read whole: it cannot come from standard input.
std::string NotStandardInput(const std::string& s) {
  if (s == "-") return "a map cannot come from standard input: name its file";
  return {};
}

struct MapInfoCmdOptions {
  kit::MapInfoOptions job;
  bool json = false;
  std::shared_ptr<bool> group_json;  // `map --json info`
};

int RunMapInfo(const MapInfoCmdOptions& c, const Global& g) {
  (void)g;
  Console console(false);
  kit::JobResult r = kit::MapInfo(c.job, console);
  if (c.json || (c.group_json != nullptr && *c.group_json)) {
    Json doc = {{"command", "map info"}, {"status", r.status}};
    doc.update(r.document);
    Json problems = Json::array();
    for (const std::string& p : console.Problems()) problems.push_back(p);
    doc["problems"] = std::move(problems);
    base::Out(doc.dump(2) + "\n");
    return r.status;
  }
  int tables = 0;
  for (const Json& m : r.document["maps"]) {
    if (m.contains("error")) continue;  // said on standard error
    // An empty line between the tables of two maps.
    base::Out((tables++ > 0 ? "\n" : "") + kit::MapInfoText(m));
  }
  return r.status;
}

struct MapRenderCmdOptions {
  kit::MapRenderOptions job;
  std::string layers = "back,middle,front";
  std::string region;  // X,Y,W,H
  bool json = false;
  std::shared_ptr<bool> group_json;
};

int RunMapRender(const MapRenderCmdOptions& c, const Global& g) {
  kit::MapRenderOptions o = c.job;
  for (bool& on : o.layers) on = false;
  size_t at = 0;
  while (at <= c.layers.size()) {
    const size_t end = std::min(c.layers.find(',', at), c.layers.size());
    const std::string word = c.layers.substr(at, end - at);
    o.layers[word == "back" ? 0 : word == "middle" ? 1 : 2] = true;
    at = end + 1;
  }
  if (!c.region.empty()) {
    int64_t v[4] = {0, 0, 0, 0};
    std::sscanf(c.region.c_str(), "%" SCNd64 ",%" SCNd64 ",%" SCNd64 ",%" SCNd64, &v[0], &v[1], &v[2], &v[3]);
    o.region = {v[0], v[1], v[2], v[3]};
  }
  const bool json = c.json || (c.group_json != nullptr && *c.group_json);
  return RunWithSummary("map render", json, g, Json::object(), [&](Console& console, Json& result) {
    kit::DiskOutput disk;
    kit::JobResult r = kit::MapRender(o, console, disk);
    result.update(r.document);
    return r.status;
  });
}

// --layers: names of layers separated by commas.
std::string LayerList(const std::string& s) {
  size_t at = 0;
  while (at <= s.size()) {
    const size_t end = std::min(s.find(',', at), s.size());
    const std::string word = s.substr(at, end - at);
    if (word != "back" && word != "middle" && word != "front")
      return (word.empty() ? std::string("an empty name") : word) +
             " is not a layer: back, middle, front, separated by commas";
    at = end + 1;
  }
  return {};
}

// --region: four whole numbers separated by commas, the last two above 0.
std::string RegionText(const std::string& s) {
  int64_t v[4];
  char end = 0;
  if (std::sscanf(s.c_str(), "%" SCNd64 ",%" SCNd64 ",%" SCNd64 ",%" SCNd64 "%c", &v[0], &v[1], &v[2], &v[3], &end) != 4 ||
      v[0] < 0 || v[1] < 0 || v[2] <= 0 || v[3] <= 0 || v[0] > 65535 || v[1] > 65535 || v[2] > 65535 || v[3] > 65535)
    return s + " is not X,Y,W,H: the first cell's column and row, then the cells across and down (W and H above 0)";
  return {};
}

}  // namespace

Command RegisterMap(CLI::App& parent, const Global& global) {
  CLI::App* group = parent.add_subcommand("map", "The game's maps: describe them (map info), draw them (map render)");
  group->require_subcommand(1, 1);
  // --json before the group's command as after it, as every command takes
  // it before its name ("spritekit --json map info ...").
  auto json = std::make_shared<bool>(false);
  group->add_flag("--json", *json, "Print one JSON document instead of tables");
  Command info = MakeCommand<MapInfoCmdOptions>(
      *group, global, RunMapInfo, "info",
      "Describe maps: layout, size, the libraries each layer draws on, doors, animated objects, lights",
      [json](CLI::App* cmd, MapInfoCmdOptions* c) {
        c->group_json = json;
        cmd->add_option("maps", c->job.inputs, "Map files (.map, classic or Map 2010 layout)")
            ->required()
            ->type_name("MAP")
            ->check(CLI::Validator(NotStandardInput, "", "map"));
        cmd->add_flag("--json", c->json, "Print one JSON document instead of tables");
      });
  Command render = MakeCommand<MapRenderCmdOptions>(
      *group, global, RunMapRender, "render",
      "Draw a map as the game draws it, from the tile libraries in a folder, as one PNG",
      [json](CLI::App* cmd, MapRenderCmdOptions* c) {
        c->group_json = json;
        cmd->add_option("map", c->job.map, "Map file (.map, classic or Map 2010 layout)")
            ->required()
            ->type_name("MAP")
            ->check(CLI::Validator(NotStandardInput, "", "map"));
        cmd->add_option("--libs", c->job.libs, "Folder of the libraries it draws on (Tiles, SmTiles, Objects...)")
            ->required()
            ->type_name("DIR");
        cmd->add_option("-o,--output", c->job.output, "The picture (PNG)")->required()->type_name("OUT.png");
        cmd->add_option("--layers", c->layers, "Layers to draw: back, middle, front, separated by commas")
            ->capture_default_str()
            ->type_name("LIST")
            ->check(CLI::Validator(LayerList, "", "layers"));
        cmd->add_option("--region", c->region, "Draw only these cells: the first's column and row, the cells across and down")
            ->type_name("X,Y,W,H")
            ->check(CLI::Validator(RegionText, "", "region"));
        cmd->add_flag("--json", c->json, "Print one JSON document of what was drawn when done");
      });
  std::vector<Command> commands{info, render};
  return {group, [commands] {
            for (const Command& c : commands)
              if (c.app->parsed()) return c.run();
            return kExitUsage;
          }};
}

}  // namespace spritekit
