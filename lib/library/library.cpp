#include "library/library.h"

#include "base/console.h"

namespace library {

Reporter& Silent() {
  class Quiet final : public Reporter {
   public:
    void Say(To, std::string_view) override {}
  };
  static Quiet quiet;
  return quiet;
}

void ConsoleReporter::Say(To to, std::string_view text) {
  if (to == To::kOut) base::Out(text);
  else base::Err(text);
}

}  // namespace library
