#include "map_reader.h"

#include <cstring>

#include "support/bitwise_crc32.h"

namespace {

// Limits of the converter's tables.
constexpr int kMaxSectors = 1024;
constexpr int kMaxWalls = 8192;
constexpr int kMaxSprites = 4096;
constexpr int kMaxPskyBits = 8;
constexpr int kMaxText = 63;
constexpr int kXSectorSlots = 512;
constexpr int kXWallSlots = 512;
constexpr int kXSpriteSlots = 2048;

// Element sizes: base record, surface bytes, extension record in each
// version, and the element numbers the converter reports them by.
struct RecordKind {
  int recordSize;
  int surfaceBytes;
  int extraOffset;  // of the signed 16-bit extension index
  int xSize3;
  int xSize4;
  int slots;
  int recordElement;  // surfaces follow with the next numbers, then the X record
};

constexpr RecordKind kSector{37, 2, 35, 28, 52, kXSectorSlots, 6};
constexpr RecordKind kWall{32, 1, 30, 20, 28, kXWallSlots, 10};
constexpr RecordKind kSprite{43, 1, 41, 20, 32, kXSpriteSlots, 13};

unsigned Unsigned16(const unsigned char* at) {
  return static_cast<unsigned>(at[0]) | static_cast<unsigned>(at[1]) << 8;
}

int Signed16(const unsigned char* at) {
  const unsigned value = Unsigned16(at);
  return value >= 0x8000 ? static_cast<int>(value) - 0x10000
                         : static_cast<int>(value);
}

std::uint32_t Unsigned32(const unsigned char* at) {
  return static_cast<std::uint32_t>(at[0]) |
         static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 |
         static_cast<std::uint32_t>(at[3]) << 24;
}

// A cursor that stops at the first element that does not fit.
class Walk {
 public:
  Walk(const unsigned char* data, std::size_t size) : at_(data), left_(size) {}

  // The element's bytes, or nullptr when fewer than `size` are left.
  const unsigned char* Take(std::size_t size) {
    if (size > left_) return nullptr;
    const unsigned char* element = at_;
    at_ += size;
    left_ -= size;
    return element;
  }
  std::size_t left() const { return left_; }

 private:
  const unsigned char* at_;
  std::size_t left_;
};

Expectation Stop(Outcome outcome, int element) {
  Expectation expectation;
  expectation.outcome = outcome;
  expectation.code = element;
  return expectation;
}

// The characters a stored text keeps: those before its first zero byte.
int TextLength(const unsigned char* text, int stored) {
  const void* zero = std::memchr(text, 0, static_cast<std::size_t>(stored));
  return zero ? static_cast<int>(static_cast<const unsigned char*>(zero) - text)
              : stored;
}

// Walks `count` records of one kind; false, with `stop` set, at the first
// that is cut short or names an extension slot beyond the table.
bool WalkRecords(Walk* walk, const RecordKind& kind, int count, int* extended,
                 Expectation* stop) {
  for (int i = 0; i < count; ++i) {
    const unsigned char* record = walk->Take(kind.recordSize);
    if (!record) {
      *stop = Stop(Outcome::kOverflow, kind.recordElement);
      return false;
    }
    const int extra = Signed16(record + kind.extraOffset);
    if (extra >= kind.slots) {
      *stop = Stop(Outcome::kRefused, kind.recordElement);
      return false;
    }
    for (int s = 1; s <= kind.surfaceBytes; ++s) {
      if (!walk->Take(1)) {
        *stop = Stop(Outcome::kOverflow, kind.recordElement + s);
        return false;
      }
    }
    if (extra > 0) {
      if (!walk->Take(kind.xSize3)) {
        *stop = Stop(Outcome::kOverflow,
                     kind.recordElement + kind.surfaceBytes + 1);
        return false;
      }
      ++*extended;
    }
  }
  return true;
}

}  // namespace

bool ElementCounts::operator==(const ElementCounts& other) const {
  return nameLength == other.nameLength && authorLength == other.authorLength &&
         skyCount == other.skyCount && sectors == other.sectors &&
         walls == other.walls && sprites == other.sprites &&
         xsectors == other.xsectors && xwalls == other.xwalls &&
         xsprites == other.xsprites;
}

std::string Describe(const ElementCounts& c) {
  return "name " + std::to_string(c.nameLength) + ", author " +
         std::to_string(c.authorLength) + ", sky " + std::to_string(c.skyCount) +
         ", sectors " + std::to_string(c.sectors) + "/" +
         std::to_string(c.xsectors) + ", walls " + std::to_string(c.walls) +
         "/" + std::to_string(c.xwalls) + ", sprites " +
         std::to_string(c.sprites) + "/" + std::to_string(c.xsprites);
}

const char* Describe(Outcome outcome) {
  switch (outcome) {
    case Outcome::kConverted:
      return "converted";
    case Outcome::kSkipped:
      return "skipped";
    case Outcome::kRefused:
      return "refused";
    case Outcome::kOverflow:
      return "overflow";
  }
  return "?";
}

Expectation ExpectConversion(const unsigned char* data, std::size_t size) {
  Walk walk(data, size);
  const unsigned char* header = walk.Take(6);
  if (!header) return Stop(Outcome::kOverflow, 1);
  if (std::memcmp(header, "VKR\x1A", 4) != 0 || (Signed16(header + 4) >> 8) != 3) {
    return Stop(Outcome::kSkipped, 0);
  }

  const unsigned char* info = walk.Take(36);
  if (!info) return Stop(Outcome::kOverflow, 2);
  const int pskybits = Signed16(info + 16);
  const int lenName = info[28];
  const int lenAuthor = info[29];
  Expectation result;
  ElementCounts& counts = result.counts;
  counts.sectors = static_cast<int>(Unsigned16(info + 30));
  counts.walls = static_cast<int>(Unsigned16(info + 32));
  counts.sprites = static_cast<int>(Unsigned16(info + 34));
  if (counts.sectors > kMaxSectors || counts.walls > kMaxWalls ||
      counts.sprites > kMaxSprites || pskybits < 0 || pskybits > kMaxPskyBits ||
      lenName > kMaxText || lenAuthor > kMaxText) {
    return Stop(Outcome::kRefused, 2);
  }

  const unsigned char* name = walk.Take(lenName + 1);
  if (!name) return Stop(Outcome::kOverflow, 3);
  const unsigned char* author = walk.Take(lenAuthor + 1);
  if (!author) return Stop(Outcome::kOverflow, 4);
  // The byte stored after a text is not trusted as its end: a text stops
  // after its stated length, or at an earlier zero byte.
  counts.nameLength = TextLength(name, lenName);
  counts.authorLength = TextLength(author, lenAuthor);
  counts.skyCount = 1 << pskybits;
  if (!walk.Take(2 * static_cast<std::size_t>(counts.skyCount))) {
    return Stop(Outcome::kOverflow, 5);
  }

  Expectation stop;
  if (!WalkRecords(&walk, kSector, counts.sectors, &counts.xsectors, &stop) ||
      !WalkRecords(&walk, kWall, counts.walls, &counts.xwalls, &stop) ||
      !WalkRecords(&walk, kSprite, counts.sprites, &counts.xsprites, &stop)) {
    return stop;
  }

  result.outcome = Outcome::kConverted;
  result.version4Size = 51 + counts.nameLength + counts.authorLength +
                        2 * counts.skyCount + 39 * counts.sectors +
                        52 * counts.xsectors + 33 * counts.walls +
                        28 * counts.xwalls + 44 * counts.sprites +
                        32 * counts.xsprites;
  return result;
}

namespace {

bool Problem(std::string* problem, const std::string& text) {
  *problem = text;
  return false;
}

bool ReadText(Walk* walk, int length, const char* what, std::string* problem) {
  const unsigned char* text = walk->Take(static_cast<std::size_t>(length) + 1);
  if (!text) return Problem(problem, std::string(what) + " cut short");
  if (TextLength(text, length + 1) != length) {
    return Problem(problem, std::string(what) + " not ended by its zero byte");
  }
  return true;
}

bool ReadRecords4(Walk* walk, const RecordKind& kind, int count, int* extended,
                  std::string* problem) {
  for (int i = 0; i < count; ++i) {
    const unsigned char* record = walk->Take(kind.recordSize + kind.surfaceBytes);
    if (!record) {
      return Problem(problem, "record " + std::to_string(kind.recordElement) +
                                  " cut short");
    }
    const int extra = Signed16(record + kind.extraOffset);
    if (extra >= kind.slots) {
      return Problem(problem, "extension index " + std::to_string(extra) +
                                  " beyond its table");
    }
    if (extra > 0) {
      if (!walk->Take(kind.xSize4)) {
        return Problem(problem, "extension record cut short");
      }
      ++*extended;
    }
  }
  return true;
}

}  // namespace

bool ReadVersion4(const unsigned char* data, std::size_t size,
                  ElementCounts* counts, std::string* problem) {
  *counts = ElementCounts();
  Walk walk(data, size);
  const unsigned char* header = walk.Take(6);
  if (!header || std::memcmp(header, "VKR\x1A\x00\x04", 6) != 0) {
    return Problem(problem, "no version-4 header");
  }
  const unsigned char* info = walk.Take(39);
  if (!info) return Problem(problem, "info block cut short");
  const int pskybits = Signed16(info + 16);
  if (pskybits < 0 || pskybits > kMaxPskyBits) {
    return Problem(problem, "pskybits " + std::to_string(pskybits));
  }
  counts->nameLength = info[31];
  counts->authorLength = info[32];
  counts->sectors = static_cast<int>(Unsigned16(info + 33));
  counts->walls = static_cast<int>(Unsigned16(info + 35));
  counts->sprites = static_cast<int>(Unsigned16(info + 37));
  counts->skyCount = 1 << pskybits;
  if (!ReadText(&walk, counts->nameLength, "name", problem) ||
      !ReadText(&walk, counts->authorLength, "author", problem)) {
    return false;
  }
  if (!walk.Take(2 * static_cast<std::size_t>(counts->skyCount))) {
    return Problem(problem, "sky offsets cut short");
  }
  if (!ReadRecords4(&walk, kSector, counts->sectors, &counts->xsectors, problem) ||
      !ReadRecords4(&walk, kWall, counts->walls, &counts->xwalls, problem) ||
      !ReadRecords4(&walk, kSprite, counts->sprites, &counts->xsprites, problem)) {
    return false;
  }
  if (walk.left() != 4) {
    return Problem(problem, std::to_string(walk.left()) +
                                " bytes after the records instead of 4");
  }
  const std::uint32_t stored = Unsigned32(data + size - 4);
  const std::uint32_t computed = support::BitwiseCrc32(data, size - 4);
  if (stored != computed) return Problem(problem, "wrong CRC-32 trailer");
  return true;
}
