// What every job returns: its status (report.h) and the document of what
// it did, which `--json` prints and the viewer sends (its keys are the
// job's own; docs/schemas.md lists them).
#pragma once

#include "describe/describe.h"
#include "kit/report.h"

namespace kit {

using Json = describe::Json;

struct JobResult {
  int status = kOk;
  Json document = Json::object();
};

}  // namespace kit
