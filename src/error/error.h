// Error reporting: every failure is raised once, through ThrowError, which
// hands one Error record to the handler in force. The handler decides how
// the failure is reported, not whether the run goes on: the default handler
// reports it and ends the program with exit code 1; a handler that returns
// (a test's recorder) has its verdict passed over, and the raiser's callers
// stop the run all the same, no later map touched (docs/design.md,
// "Failures").
#pragma once

#include <cstdint>
#include <string>

enum ErrorCode { EC_MEMORY = 10, EC_FILE = 20 };
enum ErrorFlags : std::uint8_t { EF_NONE = 0, EF_CANRETRY = 1, EF_CANIGNORE = 2 };
enum ErrorSeverity { ES_WARNING = 0, ES_ERROR = 1 };
enum ErrorResult { ER_IGNORE = 0, ER_RETRY = 1 };

// One raised failure. It points at the raiser's texts, which are literals
// but for the reason, which lives as long as the raise.
struct Error {
  Error(const char* subSystem, int code, const char* description, int severity,
        ErrorFlags flags = EF_NONE, const char* reason = "");

  const char* subSystem;    // short tag of the raising part: "IOB", "MAP", "DB"
  std::int32_t code;        // number of the failure within its subsystem
  const char* description;  // fixed text
  std::int32_t severity;    // an ErrorSeverity
  ErrorFlags flags;         // verdicts the raiser can act on
  std::int32_t subCode;     // a second number; left unset
  // Why, in the manner of Unix tools: lines "mapup4: FILE: REASON" (see
  // ReasonLine) said on standard error after the report; empty when none.
  const char* reason;
};

// An error handler: looks at a failure and returns its verdict.
using EHF = ErrorResult (*)(const Error& error);

// Raises a failure: builds the record, with `reason` (see Error), and calls
// the handler in force, whose verdict it returns (the tool's callers act on
// none). A failure raised while a handler runs is not reported and gives
// ER_IGNORE.
ErrorResult ThrowError(const char* subSystem, int code, const char* description,
                       int severity, const std::string& reason = std::string());

// Installs `ehf` and returns the handler that was in force. A null `ehf`
// changes nothing.
EHF errSetHandler(EHF ehf);

// The line "mapup4: FILE: REASON" with its line feed, as a raised failure's
// reason and any other message of the kind word it.
std::string ReasonLine(const std::string& file, const std::string& reason);

// Says "mapup4: FILE: REASON" on standard error at once, for what is no
// failure but must not pass unsaid (a map waited for, an attribute not
// kept): after the line that standard output holds so far, and on a line of
// its own where the two share their lines.
void SayAside(const std::string& file, const std::string& reason);

// The same between two lines of standard output, where no line is begun:
// a map waited for is said before its line, which then stays whole.
void SayBetweenLines(const std::string& file, const std::string& reason);

// Prints "%s (%i): %s" on the debug output (with a newline) and on standard
// output (without one), then the reason set for it, if any, on standard
// error, and ends the program with exit code 1 (platform::Exit: by the
// signal instead, where the user asked the run to stop).
ErrorResult DefaultHandler(const Error& error);
