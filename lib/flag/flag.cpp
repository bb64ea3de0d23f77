#include "flag/flag.h"

#include "base/console.h"
#include "base/fatal.h"
#include "flag/strconv.h"

namespace flag {

FlagSet::FlagSet(std::string name) : name_(std::move(name)) {}

FlagSet::Option& FlagSet::define(std::string name, Kind kind, std::string usage) {
  if (formal_.count(name) != 0) base::Raise("flag redefined: " + name);
  auto opt = std::make_unique<Option>();
  opt->name = std::move(name);
  opt->usage = std::move(usage);
  opt->kind = kind;
  Option* p = opt.get();
  options_.push_back(std::move(opt));
  formal_.emplace(p->name, p);
  return *p;
}

std::string* FlagSet::String(std::string name, std::string def, std::string usage) {
  Option& o = define(std::move(name), Kind::kString, std::move(usage));
  o.defText = def;
  o.s = std::move(def);
  return &o.s;
}

int64_t* FlagSet::Int64(std::string name, int64_t def, std::string usage) {
  Option& o = define(std::move(name), Kind::kInt64, std::move(usage));
  o.defText = std::to_string(def);
  o.i = def;
  return &o.i;
}

bool* FlagSet::Bool(std::string name, bool def, std::string usage) {
  Option& o = define(std::move(name), Kind::kBool, std::move(usage));
  o.defText = def ? "true" : "false";
  o.b = def;
  return &o.b;
}

void FlagSet::Usage() const {
  if (usage_) {
    usage_();
    return;
  }
  base::Err(name_.empty() ? std::string("Usage:\n") : "Usage of " + name_ + ":\n");
  PrintDefaults();
}

ParseResult FlagSet::fail(std::string message) const {
  base::Err(message + "\n");
  Usage();
  return {ParseStatus::kError, std::move(message)};
}

ParseResult FlagSet::Parse(const std::vector<std::string>& args) {
  args_ = args;
  ParseResult result;
  while (parseOne(result)) {
  }
  return result;
}

bool FlagSet::parseOne(ParseResult& result) {
  if (args_.empty()) return false;
  const std::string s = args_.front();
  if (s.size() < 2 || s[0] != '-') return false;
  size_t dashes = 1;
  if (s[1] == '-') {
    dashes = 2;
    if (s.size() == 2) {  // "--" ends the options and is dropped
      args_.erase(args_.begin());
      return false;
    }
  }
  std::string_view name = std::string_view(s).substr(dashes);
  if (name.empty() || name[0] == '-' || name[0] == '=') {
    result = fail("bad flag syntax: " + s);
    return false;
  }
  args_.erase(args_.begin());

  // The name runs to the first "="; a leading "=" was refused above.
  bool hasValue = false;
  std::string value;
  if (size_t eq = name.find('=', 1); eq != std::string_view::npos) {
    value = std::string(name.substr(eq + 1));
    hasValue = true;
    name = name.substr(0, eq);
  }

  auto it = formal_.find(name);
  if (it == formal_.end()) {
    if (name == "help" || name == "h") {
      Usage();
      result = {ParseStatus::kHelp, ""};
      return false;
    }
    result = fail("flag provided but not defined: -" + std::string(name));
    return false;
  }
  Option& o = *it->second;

  if (o.kind == Kind::kBool) {
    if (!hasValue) {
      o.b = true;
      return true;
    }
    BoolResult v = ParseBool(value);
    o.b = v.value;  // Go stores the parsed value even when it is refused
    if (!v.ok()) {
      result = fail("invalid boolean value " + Quote(value) + " for -" + o.name + ": parse error");
      return false;
    }
    return true;
  }

  // A text or integer option takes the next argument whatever it looks like.
  if (!hasValue && !args_.empty()) {
    value = std::move(args_.front());
    args_.erase(args_.begin());
    hasValue = true;
  }
  if (!hasValue) {
    result = fail("flag needs an argument: -" + o.name);
    return false;
  }
  if (o.kind == Kind::kString) {
    o.s = std::move(value);
    return true;
  }
  IntResult v = ParseInt(value);
  o.i = v.value;  // as Go: 0 after a syntax error, the clamped value after a range error
  if (!v.ok()) {
    result = fail("invalid value " + Quote(value) + " for flag -" + o.name + ": " + v.reason());
    return false;
  }
  return true;
}

std::string FlagSet::DefaultsText() const {
  std::string out;
  for (const auto& [key, opt] : formal_) {
    const Option& o = *opt;
    std::string line = "  -" + o.name;
    // A back-quoted word in the usage names the value and loses its quotes.
    std::string usage = o.usage;
    std::string valueName;
    bool quotedName = false;
    if (size_t i = usage.find('`'); i != std::string::npos) {
      if (size_t j = usage.find('`', i + 1); j != std::string::npos) {
        valueName = usage.substr(i + 1, j - i - 1);
        usage = usage.substr(0, i) + valueName + usage.substr(j + 1);
        quotedName = true;
      }
    }
    if (!quotedName) {
      switch (o.kind) {
        case Kind::kString: valueName = "string"; break;
        case Kind::kInt64: valueName = "int"; break;
        case Kind::kBool: break;
      }
    }
    if (!valueName.empty()) line += " " + valueName;
    // Short one-letter switches keep their usage on the same line.
    line += line.size() <= 4 ? "\t" : "\n    \t";
    for (char c : usage) {
      if (c == '\n')
        line += "\n    \t";
      else
        line += c;
    }
    switch (o.kind) {
      case Kind::kString:
        if (!o.defText.empty()) line += " (default " + Quote(o.defText) + ")";
        break;
      case Kind::kInt64:
        if (o.defText != "0") line += " (default " + o.defText + ")";
        break;
      case Kind::kBool:
        if (o.defText != "false") line += " (default " + o.defText + ")";
        break;
    }
    out += line;
    out += '\n';
  }
  return out;
}

void FlagSet::PrintDefaults() const { base::Err(DefaultsText()); }

}  // namespace flag
