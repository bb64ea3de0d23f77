#include "summary.h"

#include <cstdint>
#include <utility>

#include "base/console.h"
#include "fs/fs.h"
#include "kit/output.h"

namespace spritekit {

void AddJsonFlag(CLI::App& cmd, bool& json) {
  cmd.add_flag("--json", json,
               "When done, print what was written (files, sizes, counts) and the problems as JSON on standard output");
}

Json FileJson(const std::string& path) {
  const DiskOutput disk;
  return FileJson(disk, path);
}

void PrintSummary(std::string_view command, int status, Json result, const Console& console) {
  Json doc = Json::object();
  doc["command"] = std::string(command);
  doc["status"] = status;
  for (auto& [key, value] : result.items()) doc[key] = std::move(value);
  doc["problems"] = console.Problems();
  base::Out(doc.dump(1) + "\n");
}

int RunWithSummary(std::string_view command, bool json, const Global& global, Json result,
                   const std::function<int(Console&, Json&)>& work) {
  Console console(!global.quiet, global.quiet);
  const int status = work(console, result);
  if (json) PrintSummary(command, status, std::move(result), console);
  return status;
}

int RunJobOnDisk(std::string_view command, bool json, const Global& global, Json result,
                 const std::function<kit::JobResult(Console&, kit::Output&)>& job) {
  return RunWithSummary(command, json, global, std::move(result), [&](Console& console, Json& document) {
    kit::DiskOutput disk;
    kit::JobResult r = job(console, disk);
    document.update(r.document);
    return r.status;
  });
}

}  // namespace spritekit
