#ifndef MC_FRAME_STORE_JSON_MARSHAL_H_
#define MC_FRAME_STORE_JSON_MARSHAL_H_

#include <nlohmann/json.hpp>
#include <string>

#include "base/result.h"

namespace mc::frame {

// Encodes a value the way the host CLI writes its configuration files, so
// that files written by either program are byte for byte the same: one
// member or element per line, two-blank indentation, no final line break,
// {} and [] for empty containers, numbers in their shortest exact form
// (9443, not 9443.0), and <, > and & (as well as U+2028, U+2029) escaped
// as \u003c, \u003e, \u0026. Invalid UTF-8 is written as U+FFFD.
// Members are written in the object's own order: sorted for json, insertion
// order for ordered_json. Fails only for NaN and infinities.
Result<std::string> MarshalIndent(const nlohmann::json& value);
Result<std::string> MarshalIndent(const nlohmann::ordered_json& value);

}  // namespace mc::frame

#endif  // MC_FRAME_STORE_JSON_MARSHAL_H_
