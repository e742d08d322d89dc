// A command of the system's shell, for what a test sets up around the tool
// (a file system made, mounted, shut down); what it prints is thrown away.
// It is a child of the test like any other: ended at its limit, the test
// then failing with the command.
#pragma once

#include <chrono>
#include <string>

#include "support/tool_run.h"

// True when `command` ran and exited with 0 within `limit`.
bool Shell(const std::string& command, std::chrono::milliseconds limit = support::kChildLimit);
