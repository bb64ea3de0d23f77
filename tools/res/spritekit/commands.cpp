#include "command.h"

namespace spritekit {

const std::vector<Registrar>& Registrars() {
  static const std::vector<Registrar> kRegistrars = {
      RegisterInfo,
      RegisterExport,
      RegisterSheet,
      RegisterAnim,
      RegisterPack,
      RegisterEdit,
      RegisterConvert,
      RegisterDiff,
      RegisterMap,
      RegisterView,
  };
  return kRegistrars;
}

}  // namespace spritekit
