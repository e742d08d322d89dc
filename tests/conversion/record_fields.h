// The fields of the three extension records in both versions, where each
// lies (byte offset of its 32-bit unit, first bit, width, signedness) and
// how the conversion treats it. The layout tests hold the record types to
// these places; the conversion tests derive the expected version-4 bits from
// them with no help from the converter.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "mapup4/sector.h"
#include "mapup4/sprite.h"
#include "mapup4/wall.h"

struct Place {
  int unit;   // byte offset of the 32-bit unit
  int first;  // bit 0 is the least significant bit of the unit
  int width;
  bool isSigned;
};

template <typename Record>
struct Field {
  Place place;
  void (*set)(Record&, std::uint32_t);  // stores the low `width` bits
  std::int64_t (*get)(const Record&);   // the value, signed fields extended
};

enum class Rule {
  kCopy,        // the same value, at the same or another place
  kZero,        // 0 whatever the old record holds
  kDouble,      // ClipRange(2 * signed old value, -128, 127)
  kModulo2048,  // the low 11 bits
  kAnySet,      // 1 if the old value is not 0
  kDropped,     // version 3 only
  kNew,         // version 4 only: 0 unless the test sets it itself
};

template <typename Old, typename New>
struct Row {
  const char* name;
  std::optional<Field<Old>> from;
  std::optional<Field<New>> to;
  Rule rule;
};

#define MAPUP4_FIELD(Record, f, u, b, w, s)                           \
  Field<Record> {                                                     \
    Place{u, b, w, s}, [](Record& r, std::uint32_t v) { r.f = v; },   \
        [](const Record& r) { return static_cast<std::int64_t>(r.f); } \
  }

#define BOTH(Old, New, f, u3, b3, w3, u4, b4, w4, s, rule)                  \
  Row<Old, New> {                                                           \
    #f, MAPUP4_FIELD(Old, f, u3, b3, w3, s), MAPUP4_FIELD(New, f, u4, b4, w4, s), \
        Rule::rule                                                          \
  }
#define OLD_ONLY(Old, New, f, u, b, w) \
  Row<Old, New> { #f, MAPUP4_FIELD(Old, f, u, b, w, false), std::nullopt, Rule::kDropped }
#define NEW_ONLY(Old, New, f, u, b, w, s) \
  Row<Old, New> { #f, std::nullopt, MAPUP4_FIELD(New, f, u, b, w, s), Rule::kNew }

using SectorRow = Row<XSECTOR3, XSECTOR>;
using WallRow = Row<XWALL3, XWALL>;
using SpriteRow = Row<XSPRITE3, XSPRITE>;

const std::vector<SectorRow>& SectorRows();
const std::vector<WallRow>& WallRows();
const std::vector<SpriteRow>& SpriteRows();
