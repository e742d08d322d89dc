/*
 * Turns the fault list of the environment into a plan and checks each step of the run against it.
 * LoadPlan parses the list into the one shared plan and has to run before the first TakeStep for
 * its faults to count. TakeStep then traces the step, counts it and returns the decisions due,
 * leaving it to the caller to carry them out. Bad input aborts the process while the list is
 * parsed.
 */
#include "support/fault_plan.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace faults {

namespace {

// Parse fills in what the entry asks for; from then on TakeStep alone moves `armed`, `seen` and
// `spent`.
struct Fault {
  std::string action;  // as the list names it: "fail"
  std::string step;   // "flush:folder"
  int nth = 1;        // the how-manieth time that step is taken
  std::string after;  // "link:backup", or empty
  Decision decision;
  bool armed = false;  // the step after which it counts was taken
  int seen = 0;        // how often its step was taken since
  bool spent = false;
};

// A test program's faults, for the whole of its one run.
struct Plan {
  std::vector<Fault> faults;
  std::string trace;
  std::map<std::string, int> taken;  // how often each step was taken
};

// Shared by all the functions below without a lock, so steps must be taken one at a time.
Plan plan;

[[noreturn]] void Malformed(const std::string& entry) {
  std::fprintf(stderr, "fault library: malformed fault \"%s\"\n", entry.c_str());
  std::abort();
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    // At the last part `at` is npos, and substr cuts the length to what is left. Empty parts are
    // kept: "a::b" gives three, and an empty text gives one.
    const std::size_t at = text.find(separator, from);
    parts.push_back(text.substr(from, at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

// A step that no wrapper takes would let a case pass without its fault.
bool IsStep(const std::string& operation, const std::string& file) {
  static const char* const kOperations[] = {
      // Files and folders, on every system.
      "open", "create", "describe", "look", "read", "write", "close", "chmod", "chown",
      "set-times", "flush", "flush-volume", "lock", "link", "move", "replace", "exchange",
      "remove", "copy-data", "list-attributes", "get-attribute", "set-attribute",
      "set-attributes", "list", "read-entry", "close-listing", "seek", "truncate", "mark",
      "look-mark", "unlock", "reserve", "map-memory", "map-view", "open-by-id", "ask-type",
      "ask-attributes", "ask-path", "ask-volume", "full-path",
      // The process's own.
      "check-open", "is-terminal", "console-mode", "set-console-mode", "ask-colours",
      "console-colours",
      "ask-stream", "ask-user", "ask-environment", "ask-temporary-folder", "signal-action",
      "signal-mask", "raise", "catch-requests", "wait-mark", "unmark", "prefault", "pause"};
  static const char* const kFiles[] = {"folder", "map",     "backup",  "temporary", "copy",
                                       "screen", "input",   "output",  "errors",    "process",
                                       "memory", "clock"};
  bool knownOperation = false;
  for (const char* known : kOperations) knownOperation = knownOperation || operation == known;
  bool knownFile = false;
  for (const char* known : kFiles) knownFile = knownFile || file == known;
  return knownOperation && knownFile;
}

Action ActionNamed(const std::string& name) {
  const struct {
    const char* name;
    Action action;
  } kActions[] = {{"fail", Action::kFail},
                  {"short", Action::kShort},
                  {"kill-before", Action::kKillBefore},
                  {"kill-after", Action::kKillAfter},
                  {"stop-before", Action::kStopBefore},
                  {"stop-after", Action::kStopAfter},
                  {"raise-before", Action::kRaiseBefore},
                  {"raise-after", Action::kRaiseAfter}};
  for (const auto& known : kActions) {
    if (name == known.name) return known.action;
  }
  // Parse refuses kNone, so a misspelt action ends the process rather than doing nothing.
  return Action::kNone;
}

// A number, or a name that `named` knows.
int NumberOf(const std::string& text, int (*named)(const std::string&)) {
  char* end = nullptr;
  const long number = std::strtol(text.c_str(), &end, 10);
  // Only a text that is a number to its end counts as one; "5x" and the empty text go to `named`.
  if (!text.empty() && *end == '\0') return static_cast<int>(number);
  return named(text);
}

// "OP:FILE[#N][:after-OP-FILE]:ACTION[:ARGUMENT]"
Fault Parse(const std::string& entry, int (*errorNamed)(const std::string&),
            int (*signalNamed)(const std::string&)) {
  // "flush:folder:after-link-backup:fail:EIO" gives five parts: the step from the first two, the
  // condition from the third, then action and argument. Without the condition, `next` stays 2 and
  // the action is the third part.
  const std::vector<std::string> parts = Split(entry, ':');
  if (parts.size() < 3) Malformed(entry);
  Fault fault;
  std::string file = parts[1];
  const std::size_t hash = file.find('#');
  if (hash != std::string::npos) {
    fault.nth = std::atoi(file.c_str() + hash + 1);
    // atoi gives 0 for a text without digits, so "#x" is refused along with "#0".
    if (fault.nth < 1) Malformed(entry);
    file.erase(hash);
  }
  if (!IsStep(parts[0], file)) Malformed(entry);
  fault.step = parts[0] + ":" + file;
  std::size_t next = 2;
  if (parts[next].rfind("after-", 0) == 0) {
    const std::string after = parts[next].substr(6);
    // Operations may hold dashes but files do not, so the last dash is the border:
    // "close-listing-folder" becomes "close-listing:folder".
    const std::size_t dash = after.rfind('-');
    if (dash == std::string::npos || !IsStep(after.substr(0, dash), after.substr(dash + 1))) {
      Malformed(entry);
    }
    fault.after = after.substr(0, dash) + ":" + after.substr(dash + 1);
    ++next;
  }
  if (next >= parts.size()) Malformed(entry);
  fault.action = parts[next];
  fault.decision.action = ActionNamed(parts[next]);
  if (fault.decision.action == Action::kNone) Malformed(entry);
  const bool raises = fault.decision.action == Action::kRaiseBefore ||
                      fault.decision.action == Action::kRaiseAfter;
  if (next + 1 < parts.size()) {
    fault.decision.argument = NumberOf(parts[next + 1], raises ? signalNamed : errorNamed);
    // The lookups give -1 for an unknown name, and nothing may follow the argument.
    if (fault.decision.argument < 0 || next + 2 < parts.size()) Malformed(entry);
  } else if (raises) {
    Malformed(entry);
  } else {
    // A plain "fail" means EIO. The other actions that come here get the number too, but BeginStep
    // reads it as an error for "fail" alone.
    fault.decision.argument = errorNamed("EIO");
  }
  fault.armed = fault.after.empty();
  return fault;
}

void Trace(const std::string& line) {
  // Opening and closing the file for each line gets the line out of the stream's buffer before a
  // kill or stop that the step may bring.
  if (plan.trace.empty()) return;
  std::FILE* trace = std::fopen(plan.trace.c_str(), "a");
  if (trace == nullptr) return;
  std::fprintf(trace, "%s\n", line.c_str());
  std::fclose(trace);
}

}  // namespace

void LoadPlan(int (*errorNamed)(const std::string&), int (*signalNamed)(const std::string&)) {
  // Set before the early return below, so a run without faults can still be traced.
  if (const char* trace = std::getenv("MAPUP4_FAULT_TRACE")) plan.trace = trace;
  const char* list = std::getenv("MAPUP4_FAULTS");
  if (list == nullptr || *list == '\0') return;
  for (const std::string& entry : Split(list, ',')) {
    plan.faults.push_back(Parse(entry, errorNamed, signalNamed));
  }
}

std::vector<Decision> TakeStep(const char* operation, const char* file, const char* name,
                               const char* entry) {
  const std::string step = std::string(operation) + ":" + file;
  Trace(step + " " + (name != nullptr ? name : "-") + " " + entry);
  // Counts each taking in the run, while `seen` starts when a fault is armed. If one flush of the
  // folder comes before the backup's link, "flush:folder:after-link-backup:fail" hits at its
  // `seen` of 1 but is traced as "flush:folder#2".
  const int nth = ++plan.taken[step];
  const std::string point = nth == 1 ? step : step + "#" + std::to_string(nth);
  std::vector<Decision> decisions;
  for (Fault& fault : plan.faults) {
    if (fault.spent) continue;
    // A step counts for the faults that it arms only from its next one on.
    if (fault.armed && fault.step == step && ++fault.seen == fault.nth) {
      fault.spent = true;
      decisions.push_back(fault.decision);
      Trace("hit " + point + " " + fault.action);
    }
    // Comes after the hit test, so that a fault whose `after` is its own step waits for the next
    // taking.
    if (!fault.armed && fault.after == step) fault.armed = true;
  }
  return decisions;
}

}  // namespace faults
