// --json on the commands that write files: one JSON document on standard
// output when the command ends, of what it wrote (each file and its size,
// the command's counts) and what went wrong (the problems it reported, its
// exit status), for scripts and build systems. The lines on standard error
// stay as they are; -q drops them as usual.
//
//   {"command": "pack", "status": 0, ...the command's own keys...,
//    "files": [{"path": "new/Mon2.wil", "bytes": 81234}, ...],
//    "problems": []}
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <string_view>

#include "command.h"
#include "kit/job.h"
#include "kit/output.h"
#include "progress.h"

namespace spritekit {

// Adds --json to a command.
void AddJsonFlag(CLI::App& cmd, bool& json);

// {"path": path, "bytes": its size now}, for a file the command wrote.
Json FileJson(const std::string& path);

// Prints the document: "command" and "status" first, then the keys of
// `result`, then "problems" (every problem `console` reported, without
// the "spritekit: " before it).
void PrintSummary(std::string_view command, int status, Json result, const Console& console);

// Runs a command's work with its console and the document it fills
// (starting as `result`), prints the document when `json`, and returns the
// work's exit status.
int RunWithSummary(std::string_view command, bool json, const Global& global, Json result,
                   const std::function<int(Console&, Json&)>& work);

// Runs a job on the disk (a kit::DiskOutput) with the command's console, as
// RunWithSummary does: the keys of the job's document go into `result`.
int RunJobOnDisk(std::string_view command, bool json, const Global& global, Json result,
                 const std::function<kit::JobResult(Console&, kit::Output&)>& job);

}  // namespace spritekit
