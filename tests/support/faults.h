// A fault library for the tool's own code in a test program: wrappers put
// into the platform's table of system calls (platform/system_calls.h) that
// see every call the tool makes on the files of one folder, name each by
// the step it is, write the steps to a trace, and make the steps that a case
// names go wrong.
//
// A step is an operation and the file it is about, "flush:folder". A file
// is named by the role that the tool gives it whenever it names it to the
// system (platform::FileRole, which the platform hands on through
// platform::system_calls::RoleOfCall), and its name keeps from then on:
// `folder` (the folder itself), `map` (a typed name too), `backup`,
// `temporary` (the new image under a fresh name, a dead run's too), `copy`
// (the copy that becomes the backup) and `screen` (the debug channel's
// screen file, when the user's folder for it is the watched one). A name
// of the watched folder that the tool never gave a role (another
// program's file there) is `none`. The operations are open,
// create, describe (of an open file), look (at a name, no link followed),
// read, write, seek, truncate, close, chmod, chown, set-times, flush,
// flush-volume (of the file system that holds the file), lock, mark and
// look-mark (the runs' mark), link (the file is the name added), move
// (refusing an existing name), replace (over one), exchange, remove,
// copy-data (into the file), list-attributes, get-attribute, set-attribute,
// list (a folder), read-entry (one entry of its listing), close-listing,
// reserve (its blocks) and map-memory; on Windows also open-by-id, ask-type,
// ask-attributes, set-attributes, ask-path, ask-volume, unlock,
// map-view and full-path.
//
// The process's own calls are steps too, whatever folder is watched: on
// `input`, `output` and `errors` (the standard streams: write, describe,
// is-terminal, check-open; on Windows ask-stream, console-mode,
// set-console-mode, ask-colours, console-colours), on `process` (ask-user,
// signal-action, signal-mask, raise; on Windows ask-environment,
// ask-temporary-folder, catch-requests, and mark, wait-mark and unmark for
// the marks of maps in work), on `memory` (prefault) and on the `clock`
// (pause). Every entry of the table of system calls is taken by a wrapper,
// and each step is made through one entry, which the trace names.
//
// Driven by the environment:
//   MAPUP4_FAULT_DIR    absolute folder whose files are watched (required);
//                       relative paths are taken from the working folder
//   MAPUP4_FAULT_TRACE  file to which each watched step appends a line
//                       "STEP NAME ENTRY" (the path or name the call was
//                       given, "-" for none; the table's entry), and each
//                       fault a line "hit STEP[#N] ACTION" where it hits
//   MAPUP4_FAULTS       a comma-separated list of faults,
//                       STEP[#N][:after-OP-FILE]:ACTION[:ARGUMENT]
// A fault hits the first time its step is taken (with #N the Nth time),
// counting, with after-OP-FILE, only from the first step OP:FILE on: so
// "flush:folder:after-link-backup:fail:EIO" fails the flush of the folder
// that follows the backup's link. Each fault hits once. ACTION is fail
// (ARGUMENT: the system's error, by the name POSIX gives it,
// such as EIO, ENOMEM or EDQUOT, or by number; Windows: ERROR_DISK_FULL and
// the like, EIO for ERROR_WRITE_FAULT), short
// (a transfer moves half the bytes asked, at least one), kill-before or
// kill-after (the process killed around the real call), stop-before or
// stop-after (stopped there, for a test that changes the folder meanwhile
// and then lets it go on), raise-before or raise-after (the signal of
// ARGUMENT, such as SIGINT, raised around the real call, which succeeds).
// A malformed list, or one that names an operation or a file that no
// wrapper takes, ends the process: a test that meant to inject a fault must
// not pass without it.
#pragma once

namespace faults {

// Puts the wrappers into the table as the environment asks; without
// MAPUP4_FAULT_DIR, nothing.
void InstallFromEnvironment();

}  // namespace faults
