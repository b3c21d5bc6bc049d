/*
 * Turns a command's result or failure into one line of JSON for programs that read standard
 * output. append() walks the value recursively and passes keys and strings through JSONString()
 * and then terminalSafe(); WriteRecord() adds the line break and writes the line. ErrorRecord()
 * only builds a value, which takes the same path once it is handed to WriteRecord().
 */
#include "frame/command/output.h"

#include "frame/terminal/color.h"
#include "util/format.h"
#include "util/json_text.h"

namespace mc::frame {
namespace {

// util::JSONString writes valid UTF-8 only, so a 0xC2 lead byte followed by
// 0x80 to 0x9F is always one C1 control.
std::string terminalSafe(const std::string& quoted) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(quoted.size());
  for (size_t i = 0; i < quoted.size(); ++i) {
    unsigned char c = quoted[i];
    // Past the end next is 0, which lies outside the C1 range, so a final byte is never paired.
    unsigned char next = i + 1 < quoted.size() ? quoted[i + 1] : 0;
    if (c == 0x7f) {
      out += "\\u007f";
    } else if (c == 0xc2 && next >= 0x80 && next <= 0x9f) {
      out += "\\u00";
      out += kHex[next >> 4];
      out += kHex[next & 15];
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void append(std::string& out, const nlohmann::ordered_json& value) {
  using Type = nlohmann::ordered_json::value_t;
  switch (value.type()) {
    case Type::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (!first) out += ',';
        first = false;
        out += terminalSafe(util::JSONString(key));
        out += ':';
        append(out, item);
      }
      out += '}';
      break;
    }
    case Type::array: {
      out += '[';
      for (size_t i = 0; i < value.size(); ++i) {
        if (i) out += ',';
        append(out, value[i]);
      }
      out += ']';
      break;
    }
    case Type::string:
      out += terminalSafe(util::JSONString(value.get_ref<const std::string&>()));
      break;
    // dump() would write a discarded value as <discarded>, which is not JSON.
    case Type::binary:
    case Type::discarded:
      out += "null";
      break;
    default:
      // Numbers, booleans and null: nothing in them can be invalid text.
      out += value.dump();
  }
}

}  // namespace

OutputMode OutputModeFromEnvironment(const Environment& env,
                                     Writer* warnings) {
  std::optional<std::string> value = env.Get("MC_OUTPUT");
  // The comparison is exact, so JSON in capitals ends at the warning below.
  if (!value || value->empty() || *value == "text") return OutputMode::kText;
  if (*value == "json") return OutputMode::kJSON;
  if (warnings) {
    (void)warnings->Write(util::Format(
        "Ignoring MC_OUTPUT=%q: expected json or text.\n", *value));
  }
  return OutputMode::kText;
}

std::string RecordLine(const nlohmann::ordered_json& record) {
  std::string out;
  append(out, record);
  return out;
}

nlohmann::ordered_json ErrorRecord(const Error& failure,
                                   const nlohmann::ordered_json& facts) {
  nlohmann::ordered_json error = nlohmann::ordered_json::object();
  error["message"] = Decolorize(failure.Text());
  if (failure.StatusCode()) error["httpStatus"] = *failure.StatusCode();
  if (facts.is_object()) {
    // Facts are assigned by key after the fixed fields, so a fact named message or httpStatus
    // replaces the value set above.
    for (const auto& [key, item] : facts.items()) error[key] = item;
  }
  // The nested braces are a list holding one name and value pair, which nlohmann reads as an
  // object.
  return nlohmann::ordered_json{{"error", std::move(error)}};
}

void WriteRecord(const nlohmann::ordered_json& record) {
  (void)StdoutWriter().Write(RecordLine(record) + "\n");
}

}  // namespace mc::frame
