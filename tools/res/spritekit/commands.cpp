#include "command.h"

namespace spritekit {

const std::vector<Registrar>& Registrars() {
  static const std::vector<Registrar> kRegistrars = {
      RegisterInfo,
      RegisterExport,
  };
  return kRegistrars;
}

}  // namespace spritekit
