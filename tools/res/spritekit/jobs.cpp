#include "jobs.h"

#include "game/constant/enum/enum_action_string.h"

namespace spritekit {

std::string ActionName(uint8_t number) {
  return game::enums::String(static_cast<game::enums::ZunAction>(number));
}

}  // namespace spritekit
