// Runs the built mapup4 on real scratch folders and looks at what it leaves
// there. Portable: the same tests run natively and as a Windows build.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "generator.h"
#include "support/bitwise_crc32.h"
#include "support/conversion.h"
#include "support/map_bytes.h"
#include "support/scratch.h"
#include "support/tool_run.h"

namespace e2e {

namespace fs = std::filesystem;
using support::Bytes;
using support::ExpectFolderHolds;
using support::ReadBytes;
using support::ScratchFolder;

using support::ToolRun;

// Runs mapup4 inside the folder with the given command line (names relative
// to the folder, separated by blanks); its standard output with plain line
// feeds (on Windows each is checked to come with its carriage return).
ToolRun RunMapup4(const ScratchFolder& folder, const std::string& arguments);

// A run's first line of output, without its newline, and everything after.
std::string Banner(const ToolRun& run);
std::string Progress(const ToolRun& run);

// One element of a version-3 map: its number in overflow reports, where it
// starts and how many bytes it takes.
using Element = support::Version3Element;

// The elements of a well-formed version-3 map, in file order, found by
// walking its counts and extension indices.
inline std::vector<Element> ElementsOf(const Bytes& version3) {
  return support::Version3Elements(version3);
}

using support::Version4Size;

using support::ConvertInMemory;

// The standard CRC-32, bit by bit, to check the trailer independently of the
// program's own table-driven one.
using support::BitwiseCrc32;

std::uint32_t LittleEndian32(const char* bytes);

// A small map that holds every kind of element: sectors, walls and sprites,
// some of each with an extension record and some without, sky offsets, a
// name and an author.
MapShape EveryElementShape();

}  // namespace e2e
