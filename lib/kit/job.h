// What every job returns: its status (report.h) and the document of what
// it did, which `--json` prints and the viewer sends (its keys are the
// job's own; docs/schemas.md lists them).
#pragma once

#include "describe/describe.h"
#include "kit/output.h"
#include "kit/report.h"

#include <string>

namespace kit {

using Json = describe::Json;

struct JobResult {
  int status = kOk;
  Json document = Json::object();
};

// Raised inside a job, between frames, when its reporter is cancelled;
// caught by the job itself (it never leaves a job).
struct Stopped {};
// Raises Stopped when the reporter is cancelled.
inline void StopIfCancelled(const Reporter& reporter) {
  if (reporter.Cancelled()) throw Stopped{};
}
// What a cancelled job returns: what it had made is gone (Output::RemoveMade).
JobResult Cancelled(Output& out, Json document);
// Runs `make` (a job's work, which may raise Stopped), and returns what it
// returns, or Cancelled when it stopped.
template <class Make>
JobResult Cancellable(Reporter& reporter, Output& out, const Make& make) {
  try {
    return make();
  } catch (const Stopped&) {
    reporter.Finish();
    return Cancelled(out, Json::object());
  }
}

// {"path": path, "bytes": its size now}, for a file a job wrote (0 when it
// cannot be looked at).
Json FileJson(const Output& out, const std::string& path);

}  // namespace kit
