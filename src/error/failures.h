// Every failure the tool reports, each defined once: its subsystem tag, its
// number and its text, as the report "TAG (NUMBER): TEXT" shows them. The
// README's table of reports lists the same entries in the same order.
//
// Every step, in memory or on disk, hands back which failure it met and
// where (a Fault: the element of the map; an Outcome, outcome.h: also the
// file and the operating system's reason); how it travels to its one report
// is docs/design.md's ("Failures").
#pragma once

#include "error/error.h"

struct Failure {
  const char* subSystem;    // "IOB", "MAP" or "DB"
  int code;                 // its number, or kByElement
  const char* description;  // the fixed text
};

// The number of the buffer cursor's failures: the element being read or
// written, which the raiser gives.
constexpr int kByElement = -1;

// Which failure a step met, and where: the number its report shows, which
// for the cursor's failures is the element of the map. None at all is
// success. Small enough to be handed back by every step of the conversion.
struct Fault {
  constexpr Fault() = default;  // success
  // One of the table's entries (which live for the whole run) under its own
  // number.
  constexpr Fault(const Failure& failure)  // NOLINT: every failure is a fault
      : failure(&failure), code(failure.code) {}
  // One of the cursor's failures, at the element numbered `element`.
  constexpr Fault(const Failure& failure, int element) : failure(&failure), code(element) {}

  constexpr bool failed() const { return failure != nullptr; }

  const Failure* failure = nullptr;
  int code = 0;
};

namespace failures {

// The buffer cursor, element by element.
inline constexpr Failure kReadOverflow{"IOB", kByElement, "Read buffer overflow"};
inline constexpr Failure kWriteOverflow{"IOB", kByElement, "Write buffer overflow"};

// The map, as loaded and decoded: the number is the element that holds the
// value the tables cannot take.
inline constexpr Failure kCannotOpen{"MAP", 0, "unable to open MAP file"};
inline constexpr Failure kTooManySectors{"MAP", 2, "too many sectors"};
inline constexpr Failure kTooManyWalls{"MAP", 2, "too many walls"};
inline constexpr Failure kTooManySprites{"MAP", 2, "too many sprites"};
inline constexpr Failure kSkyTooLarge{"MAP", 2, "sky table too large"};
inline constexpr Failure kNameTooLong{"MAP", 2, "map name too long"};
inline constexpr Failure kAuthorTooLong{"MAP", 2, "author name too long"};
inline constexpr Failure kSectorExtraOutOfRange{
    "MAP", 6, "sector extension index out of range"};
inline constexpr Failure kWallExtraOutOfRange{
    "MAP", 10, "wall extension index out of range"};
inline constexpr Failure kSpriteExtraOutOfRange{
    "MAP", 13, "sprite extension index out of range"};

// The files and folders on disk, and standard output.
inline constexpr Failure kCannotRead{"DB", 16, "Error reading map file"};
inline constexpr Failure kNoMemory{"DB", EC_MEMORY, "not enough memory"};
inline constexpr Failure kCannotCreate{"DB", 0, "Error opening MAP file"};
inline constexpr Failure kCannotWrite{"DB", 1, "Error write MAP file"};
inline constexpr Failure kBackupExists{"DB", 2, "backup file already exists"};
inline constexpr Failure kCannotBackUp{"DB", 3, "unable to make backup file"};
inline constexpr Failure kMapChanged{"DB", 4, "map file changed during conversion"};
inline constexpr Failure kCannotReadFolder{"DB", EC_FILE, "Error reading folder"};
inline constexpr Failure kCannotReport{"DB", 5, "Error writing standard output"};

}  // namespace failures

// All of the above, in the order of the README's table.
inline constexpr const Failure* kEveryFailure[] = {
    &failures::kReadOverflow,
    &failures::kWriteOverflow,
    &failures::kCannotOpen,
    &failures::kTooManySectors,
    &failures::kTooManyWalls,
    &failures::kTooManySprites,
    &failures::kSkyTooLarge,
    &failures::kNameTooLong,
    &failures::kAuthorTooLong,
    &failures::kSectorExtraOutOfRange,
    &failures::kWallExtraOutOfRange,
    &failures::kSpriteExtraOutOfRange,
    &failures::kCannotRead,
    &failures::kNoMemory,
    &failures::kCannotCreate,
    &failures::kCannotWrite,
    &failures::kBackupExists,
    &failures::kCannotBackUp,
    &failures::kMapChanged,
    &failures::kCannotReadFolder,
    &failures::kCannotReport,
};

// Not a failure, but a fixed text of the same kind: what completes the line
// of the map in hand when the user stops the run (Ctrl-C, SIGTERM) before
// its new bytes are in place, once whatever this run made for it is gone.
namespace stops {
inline constexpr char kMapLeftAsItWas[] = "interrupted, map left as it was";
}  // namespace stops

// Raises the failure of `fault` through ThrowError as an ES_ERROR, under
// its number and with `reason` (see Error). The default handler ends the
// program; under one that returns, the raiser stops the run at once.
inline void Raise(const Fault& fault, const std::string& reason = std::string()) {
  ThrowError(fault.failure->subSystem, fault.code, fault.failure->description, ES_ERROR,
             reason);
}
