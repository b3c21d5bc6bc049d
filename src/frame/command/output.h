#ifndef MC_FRAME_COMMAND_OUTPUT_H_
#define MC_FRAME_COMMAND_OUTPUT_H_

#include <nlohmann/json.hpp>
#include <string>

#include "base/error.h"
#include "frame/platform/environment.h"
#include "frame/platform/io.h"

namespace mc::frame {

// Who reads a command's standard output: people (today's texts) or a
// program (one JSON object and a line break, every text for people on
// standard error instead).
enum class OutputMode { kText, kJSON };

// MC_OUTPUT: "json" asks for the record; "text", empty or unset keep the
// texts. Anything else is ignored with one line on `warnings` when given.
OutputMode OutputModeFromEnvironment(const Environment& env,
                                     Writer* warnings = nullptr);

// The record as one line of JSON with the project's escaping, DEL and the
// C1 controls escaped too so that the line is safe on a terminal. Never
// throws: strings that are not UTF-8 have U+FFFD in place of bad bytes.
std::string RecordLine(const nlohmann::ordered_json& record);

// The failure as a record: {"error": {"message": …, "httpStatus": …}} with
// the text without colours, the status when the failure is an HTTP one and
// then the facts the command knows (each field of `facts`, an object).
nlohmann::ordered_json ErrorRecord(
    const Error& failure,
    const nlohmann::ordered_json& facts = nlohmann::ordered_json::object());

// Writes RecordLine(record) and a line break to standard output.
void WriteRecord(const nlohmann::ordered_json& record);

}  // namespace mc::frame

#endif  // MC_FRAME_COMMAND_OUTPUT_H_
