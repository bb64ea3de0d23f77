#include "kit/job.h"

namespace kit {

JobResult Cancelled(Output& out, Json document) {
  out.RemoveMade();
  return {kCancelled, std::move(document)};
}

Json FileJson(const Output& out, const std::string& path) {
  Json f = Json::object();
  f["path"] = path;
  f["bytes"] = out.Size(path).value_or(0);
  return f;
}

}  // namespace kit
