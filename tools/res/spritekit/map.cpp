// `spritekit map COMMAND`: the game's maps. `map info MAP...` describes each
// map (the job kit::MapInfo, lib/kit/map_info.h): its layout and size, the
// libraries each layer draws on, its doors, animated objects and lights.
#include <memory>
#include <string>
#include <vector>

#include "base/console.h"
#include "command.h"
#include "kit/map_info.h"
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

}  // namespace

Command RegisterMap(CLI::App& parent, const Global& global) {
  CLI::App* group = parent.add_subcommand("map", "The game's maps: describe them (map info)");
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
  std::vector<Command> commands{info};
  return {group, [commands] {
            for (const Command& c : commands)
              if (c.app->parsed()) return c.run();
            return kExitUsage;
          }};
}

}  // namespace spritekit
