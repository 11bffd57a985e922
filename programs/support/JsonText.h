// Pieces of the JSON documents the programs print: a string with its
// escapes, and a time as a tick and its seconds.
#ifndef TAMBLO_PROGRAMS_JSON_TEXT_H
#define TAMBLO_PROGRAMS_JSON_TEXT_H

#include <cstdint>
#include <string>

#include "TempoMap.h"

namespace tamblo::programs {

// The text as a JSON string, quotes included: '"' and '\\' escaped, control
// characters as \u00XX. Texts carry no encoding: UTF-8 is kept as it is,
// anything else read as Latin-1.
std::string jsonString(const std::string& text);

// "\"tick\":480,\"seconds\":0.500000": the tick and its time on the map.
std::string timeJson(const TempoMap& map, std::int64_t tick);

}  // namespace tamblo::programs

#endif
