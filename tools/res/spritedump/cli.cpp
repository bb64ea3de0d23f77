#include "cli.h"

#include <cstdio>
#include <new>

#include "base/console.h"
#include "base/fatal.h"
#include "base/format.h"
#include "buildinfo.h"
#include "export.h"
#include "flag/flag.h"
#include "fs/fs.h"
#include "formats/formats.h"
#include "library/open.h"

namespace spritedump {

const char kIntroduction[] =
    "【简介】\n"
    "spritedump用于将zun2资源文件导出为图片。\n"
    "\n"
    "基本用法:  spritedump [参数] 资源文件路径\n"
    "\n"
    "注意：\n"
    "1. 当前仅支持crystal(.lib)和wzl(.wzl/.wzx)格式。\n"
    "2. 指定wzl文件路径时，确保对应的wzx文件位于同目录下。\n"
    "\n"
    "【示例】\n"
    "1. 将00.Lib中的每帧按原始大小导出图片\n"
    "\tspritedump 00.lib \n"
    "2. 将01.Lib中第128帧起共8帧按统一大小导出图片，并保存为gif\n"
    "\tspritedump --offset=128 --count=8 --framesize=auto --gif=128-136.gif 01.lib\n"
    "3. 将02.Lib中第32帧起的48帧按统一大小导出图片，指定了导出文件夹和导出格式，并指定了自动命名规则\n"
    "\tspritedump --output=帧序列 --offset=32 --count=48 --framesize=auto --naming=走动:8:6 02.lib\n"
    "\n"
    "【参数】\n";

BuildInfo CompiledBuildInfo() {
  BuildInfo b;
  if (SPRITEDUMP_VCS_HAVE_REVISION) b.revision = SPRITEDUMP_VCS_REVISION;
  if (SPRITEDUMP_VCS_HAVE_MODIFIED) b.modified = SPRITEDUMP_VCS_MODIFIED;
  if (SPRITEDUMP_VCS_HAVE_TIME) b.time = SPRITEDUMP_VCS_TIME;
  return b;
}

namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Parses "YYYY-MM-DDThh:mm:ss[.frac](Z|±hh:mm)" into seconds since the epoch.
std::optional<int64_t> ParseRFC3339(const std::string& s) {
  int Y, M, D, h, m, sec;
  int n = 0;
  if (sscanf(s.c_str(), "%4d-%2d-%2d%*1[Tt]%2d:%2d:%2d%n", &Y, &M, &D, &h, &m, &sec, &n) != 6 ||
      n != 19)
    return std::nullopt;
  size_t i = 19;
  if (i < s.size() && s[i] == '.') {
    ++i;
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (digits == 0) return std::nullopt;
  }
  int64_t offset = 0;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    ++i;
  } else if (i + 6 == s.size() && (s[i] == '+' || s[i] == '-') && s[i + 3] == ':') {
    int oh, om;
    if (sscanf(s.c_str() + i + 1, "%2d:%2d", &oh, &om) != 2) return std::nullopt;
    offset = (oh * 3600 + om * 60) * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != s.size() || M < 1 || M > 12 || D < 1 || D > 31 || h > 23 || m > 59 || sec > 59)
    return std::nullopt;
  return DaysFromCivil(Y, M, D) * 86400 + h * 3600 + m * 60 + sec - offset;
}

std::string LocalTimeText(int64_t t) {
  const std::tm tm = platform::LocalTime(t);
  return base::Format("%04lld-%02d-%02d %02d:%02d:%02d", static_cast<long long>(tm.tm_year) + 1900,
                      tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// The zero time, 0001-01-01 00:00:00 UTC.
constexpr int64_t kZeroTime = -62135596800;

}  // namespace

std::string VersionLine(const BuildInfo& info) {
  std::string line = info.revision.value_or("");
  if (info.modified && *info.modified == "true") line += " (dirty)";
  line += " ";
  if (info.time) line += LocalTimeText(ParseRFC3339(*info.time).value_or(kZeroTime));
  line += "\n";
  return line;
}

Options DefineOptions(flag::FlagSet& flags) {
  Options o;
  o.output = flags.String("output", "output", "指定导出的目标目录");
  o.framesize = flags.String("framesize", "origin",
                            "origin=每帧按原始大小导出，auto=结合偏移计算帧序列的统一大小");
  o.format = flags.String("format", "png", "导出的图片格式，支持png、jpg、bmp");
  o.offset = flags.Int64("offset", 0, "起始帧，默认为从头开始");
  o.count = flags.Int64("count", 0, "帧数量，默认为全部");
  o.gifrate = flags.Int64("gifrate", 100, "生成的gif帧间隔，单位毫秒");
  o.naming = flags.String(
      "naming", "",
      "指定帧序列的命名规则，导出图片会自动命名：参数格式为\"<帧动作名>:<方向数量>:<每个方向的帧数>\"");
  o.gif = flags.String("gif", "", "将帧序列生成gif，指定保存路径");
  o.version = flags.Bool("version", false, "版本信息");
  return o;
}

namespace {

class Program {
 public:
  Program() : opt_(DefineOptions(flags_)) { flags_.SetUsage([this] { Usage(); }); }

  void Usage() {
    base::Out(kIntroduction);
    flags_.PrintDefaults();
  }

  // Parses one argument list; returns the exit status when the process must end.
  std::optional<int> Parse(const std::vector<std::string>& args) {
    const flag::ParseResult r = flags_.Parse(args);
    if (r.ok()) return std::nullopt;
    return r.help() ? 0 : 2;
  }

  // One extraction step; false when it failed.
  bool Extract() {
    if (*opt_.version) {
      base::Out(VersionLine(CompiledBuildInfo()));
      return true;
    }
    const std::vector<std::string>& args = flags_.Args();
    if (args.empty()) {
      Usage();
      return true;
    }
    const std::string& path = args[0];
    if (path == "thanks") {
      base::Out("by orvendel\n");
      return true;
    }
    // The reading's lines (file errors, the index count, diagnostics in
    // debug mode) are printed as they come.
    library::ConsoleReporter reporter(g_debug_mode);
    auto opened = library::OpenSpritedump(path, formats::Builtin(), reporter);
    if (!opened.ok()) {
      const library::Failure& f = opened.error();
      if (f.fatal) base::Raise(f.Text(library::Wording::kChinese));
      if (!f.reported) base::Err(f.text + "\n");
      return false;
    }
    const library::LibFile& lib = *opened.value().lib;
    base::Status err = ExtractLib(lib, *opt_.gif, *opt_.gifrate, *opt_.framesize,
                                  *opt_.format, *opt_.offset, *opt_.count, *opt_.naming,
                                  *opt_.output);
    if (!err.ok()) {
      base::Err(err->text + "\n");
      return false;
    }
    return true;
  }

  int Batch();
  int Main(const std::vector<std::string>& args, bool test_mode);

 private:
  flag::FlagSet flags_;
  Options opt_;
};

constexpr size_t kMaxLine = 65535;

int Program::Batch() {
  base::Err(" ........... 测试模式 ........... \n");
  auto file = fs::ReadFile(".test.txt");
  if (!file.ok()) {
    base::Err("无法读取测试文件: " + file.error().text + "\n");
    return 1;
  }
  const std::string_view content = file.value().str();
  bool failed = false;
  size_t pos = 0;
  int64_t line_no = 0;
  while (pos < content.size()) {
    size_t nl = content.find('\n', pos);
    const size_t end = nl == std::string_view::npos ? content.size() : nl;
    std::string_view line = content.substr(pos, end - pos);
    ++line_no;
    if (line.size() > kMaxLine) {
      base::Err(base::Format("测试文件 .test.txt 第%lld行超过%zu字节，批处理就此结束\n",
                             static_cast<long long>(line_no), kMaxLine));
      return 1;
    }
    pos = nl == std::string_view::npos ? content.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = base::TrimSpace(line);
    if (line.empty() || line.starts_with("#") || line.starts_with("//")) continue;
    std::vector<std::string> fields = base::Fields(line);
    fields.erase(fields.begin());
    if (auto status = Parse(fields)) return *status;
    if (!Extract()) failed = true;
  }
  return failed ? 1 : 0;
}

int Program::Main(const std::vector<std::string>& args, bool test_mode) {
  if (auto status = Parse(args)) return *status;
  if (test_mode) return Batch();
  return Extract() ? 0 : 1;
}

}  // namespace

int Run(const std::vector<std::string>& args) {
  g_debug_mode = fs::Exists(".debug");
  const bool test_mode = fs::Exists(".test.txt");
  Program program;
  try {
    return program.Main(args, test_mode);
  } catch (const base::Fatal& f) {
    if (g_debug_mode) {
      base::Err("panic: " + f.message() + "\n\n" + f.StackTrace());
      return 2;
    }
    base::Out(f.message() + "\n");
  } catch (const std::bad_alloc&) {
    if (g_debug_mode) {
      base::Err("panic: runtime error: out of memory\n");
      return 2;
    }
    base::Out("runtime error: out of memory\n");
  } catch (const std::exception& e) {
    // Any other failure of the standard library ends the run the same way.
    if (g_debug_mode) {
      base::Err(std::string("panic: ") + e.what() + "\n");
      return 2;
    }
    base::Out(std::string(e.what()) + "\n");
  }
  return 1;
}

}  // namespace spritedump
