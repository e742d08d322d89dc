/*
 * Reads maps from raw bytes in two directions: ExpectConversion walks a version-3 input and
 * predicts how its conversion ends, and ReadVersion4 walks a finished version-4 image and checks
 * its form. Both move a Walk cursor over the elements in file order: header, info block, name,
 * author, sky offsets, sectors, walls and sprites. The order matters, because the first element
 * that breaks a rule decides the result. Both fill an ElementCounts, so that prediction and image
 * can be compared.
 */
#include "map_reader.h"

#include <cstring>

#include "support/bitwise_crc32.h"
#include "support/map_layout.h"

namespace {

using support::layout::RecordLayout;
namespace layout = support::layout;

// The value is put together byte by byte, low byte first, so neither the alignment of the pointer
// nor the byte order of the machine matters.
unsigned Unsigned16(const unsigned char* at) {
  return static_cast<unsigned>(at[0]) | static_cast<unsigned>(at[1]) << 8;
}

// Values from 0x8000 up stand for negative numbers: 0xFFFF gives 65535 - 65536 = -1.
int Signed16(const unsigned char* at) {
  const unsigned value = Unsigned16(at);
  return value >= 0x8000 ? static_cast<int>(value) - 0x10000
                         : static_cast<int>(value);
}

// Each byte is widened before its shift; a byte of 0x80 or more shifted by 24 as a plain int would
// reach the sign bit.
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
    // The size is compared with what is left before the pointer moves, so a large size cannot
    // carry it beyond the data. A failed take leaves the cursor where it was.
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

// Builds the result for a walk that ends early; the element number becomes the code that the
// report has to carry.
Expectation Stop(ConversionEnd end, int element) {
  Expectation expectation;
  expectation.end = end;
  expectation.code = element;
  return expectation;
}

// The characters a stored text keeps: those before its first zero byte.
int TextLength(const unsigned char* text, int stored) {
  // The search stays within the stored bytes: for "AB", a zero and "CD" with 5 stored the result
  // is 2, and with no zero it is 5.
  const void* zero = std::memchr(text, 0, static_cast<std::size_t>(stored));
  return zero ? static_cast<int>(static_cast<const unsigned char*>(zero) - text)
              : stored;
}

// The size of the version-4 file that holds `counts`: each base record with
// its surface bytes, the extension records at their new sizes, both texts
// with their zero bytes, and the trailer.
std::int64_t Version4Size(const ElementCounts& counts) {
  // Surface bytes count for each base record, the extension size only for those that have one.
  // Both products are formed in 64 bits.
  auto records = [](const RecordLayout& kind, int count, int extended) {
    return static_cast<std::int64_t>(kind.size + kind.surfaceBytes) * count +
           static_cast<std::int64_t>(kind.xSize4) * extended;
  };
  // The text lengths are those after trimming, so a name stated as 10 long with a zero at offset 4
  // takes 4 + 1 bytes here, not 11. Each sky offset takes two bytes.
  return static_cast<std::int64_t>(layout::kHeaderSize + layout::kInfo4.size +
                                   layout::kTrailerSize) +
         counts.nameLength + 1 + counts.authorLength + 1 + 2 * counts.skyCount +
         records(layout::kSector, counts.sectors, counts.xsectors) +
         records(layout::kWall, counts.walls, counts.xwalls) +
         records(layout::kSprite, counts.sprites, counts.xsprites);
}

// Walks `count` records of one kind; false, with `stop` set, at the first
// that is cut short or names an extension slot beyond the table.
bool WalkRecords(Walk* walk, const RecordLayout& kind, int count, int* extended,
                 Expectation* stop) {
  for (int i = 0; i < count; ++i) {
    const unsigned char* record = walk->Take(kind.size);
    if (!record) {
      *stop = Stop(ConversionEnd::kOverflow, kind.element);
      return false;
    }
    const int extra = Signed16(record + kind.extraAt);
    // The index is judged before the surface bytes are taken, so a record with a bad index whose
    // surface bytes are also missing counts as refused, not as cut short. Zero and negative
    // indices pass and mean that no extension record follows.
    if (extra >= kind.slots) {
      *stop = Stop(ConversionEnd::kRefused, kind.element);
      return false;
    }
    // Surface bytes are taken singly because each is an element with its own number: with two of
    // them and only the first present, the walk stops at kind.element + 2.
    for (int s = 1; s <= static_cast<int>(kind.surfaceBytes); ++s) {
      if (!walk->Take(1)) {
        *stop = Stop(ConversionEnd::kOverflow, kind.element + s);
        return false;
      }
    }
    if (extra > 0) {
      if (!walk->Take(kind.xSize3)) {
        *stop = Stop(ConversionEnd::kOverflow, kind.extensionElement());
        return false;
      }
      // This counts the records that carry an extension, not the highest index, so two records
      // naming the same slot add two.
      ++*extended;
    }
  }
  return true;
}

}  // namespace

bool ElementCounts::operator==(const ElementCounts& other) const {
  // A count left out of this comparison could differ between prediction and image without a
  // finding.
  return nameLength == other.nameLength && authorLength == other.authorLength &&
         skyCount == other.skyCount && sectors == other.sectors &&
         walls == other.walls && sprites == other.sprites &&
         xsectors == other.xsectors && xwalls == other.xwalls &&
         xsprites == other.xsprites;
}

// Pairs give base records and then extension records, so "walls 40/7" means 40 walls, 7 of them
// extended.
std::string Describe(const ElementCounts& c) {
  return "name " + std::to_string(c.nameLength) + ", author " +
         std::to_string(c.authorLength) + ", sky " + std::to_string(c.skyCount) +
         ", sectors " + std::to_string(c.sectors) + "/" +
         std::to_string(c.xsectors) + ", walls " + std::to_string(c.walls) +
         "/" + std::to_string(c.xwalls) + ", sprites " +
         std::to_string(c.sprites) + "/" + std::to_string(c.xsprites);
}

const char* Describe(ConversionEnd end) {
  switch (end) {
    case ConversionEnd::kConverted:
      return "converted";
    case ConversionEnd::kSkipped:
      return "skipped";
    case ConversionEnd::kRefused:
      return "refused";
    case ConversionEnd::kOverflow:
      return "overflow";
  }
  return "?";
}

Expectation ExpectConversion(const unsigned char* data, std::size_t size) {
  Walk walk(data, size);
  const unsigned char* header = walk.Take(layout::kHeaderSize);
  // Data too short for a header counts as cut short even when its first bytes are not the
  // signature; skipping needs a whole header.
  if (!header) return Stop(ConversionEnd::kOverflow, layout::kHeaderElement);
  // Only the major version decides, so the rest of the version does not affect the outcome.
  if (std::memcmp(header, "VKR\x1A", 4) != 0 || header[layout::kVersionMajorAt] != 3) {
    return Stop(ConversionEnd::kSkipped, 0);
  }

  constexpr layout::InfoLayout kInfo = layout::kInfo3;
  const unsigned char* info = walk.Take(kInfo.size);
  if (!info) return Stop(ConversionEnd::kOverflow, layout::kInfoElement);
  // Read as signed, so 0xFFFF becomes -1 and is refused below instead of passing as a large
  // number.
  const int pskybits = Signed16(info + kInfo.pskybits);
  const int lenName = info[kInfo.lenName];
  const int lenAuthor = info[kInfo.lenAuthor];
  Expectation result;
  ElementCounts& counts = result.counts;
  counts.sectors = static_cast<int>(Unsigned16(info + kInfo.numsectors));
  counts.walls = static_cast<int>(Unsigned16(info + kInfo.numwalls));
  counts.sprites = static_cast<int>(Unsigned16(info + kInfo.numsprites));
  // The limits are checked before anything sized by these fields is taken, so a map that breaks
  // one and is also too short is refused at the info block. The bound on pskybits also has to hold
  // before it is used as a shift count.
  if (counts.sectors > layout::kMaxSectors || counts.walls > layout::kMaxWalls ||
      counts.sprites > layout::kMaxSprites || pskybits < 0 ||
      pskybits > layout::kMaxSkyBits || lenName > layout::kMaxTextLength ||
      lenAuthor > layout::kMaxTextLength) {
    return Stop(ConversionEnd::kRefused, layout::kInfoElement);
  }

  // The stored text is one byte longer than its stated length, so even an empty one takes a byte.
  const unsigned char* name = walk.Take(lenName + 1);
  if (!name) return Stop(ConversionEnd::kOverflow, layout::kNameElement);
  const unsigned char* author = walk.Take(lenAuthor + 1);
  if (!author) return Stop(ConversionEnd::kOverflow, layout::kAuthorElement);
  // The byte stored after a text is not trusted as its end: a text stops
  // after its stated length, or at an earlier zero byte.
  counts.nameLength = TextLength(name, lenName);
  counts.authorLength = TextLength(author, lenAuthor);
  // The number of offsets is a power of two: pskybits 3 gives 8 offsets in 16 bytes, and 0 still
  // gives one.
  counts.skyCount = 1 << pskybits;
  if (!walk.Take(2 * static_cast<std::size_t>(counts.skyCount))) {
    return Stop(ConversionEnd::kOverflow, layout::kSkyElement);
  }

  Expectation stop;
  // The chain ends at the first kind that fails, so stop holds the earliest problem in file order.
  if (!WalkRecords(&walk, layout::kSector, counts.sectors, &counts.xsectors, &stop) ||
      !WalkRecords(&walk, layout::kWall, counts.walls, &counts.xwalls, &stop) ||
      !WalkRecords(&walk, layout::kSprite, counts.sprites, &counts.xsprites, &stop)) {
    return stop;
  }

  // Bytes left after the last sprite do not change the prediction.
  result.end = ConversionEnd::kConverted;
  result.version4Size = Version4Size(counts);
  return result;
}

namespace {

// Returns false so that a caller can record the problem and give up in one statement.
bool Problem(std::string* problem, const std::string& text) {
  *problem = text;
  return false;
}

bool ReadText(Walk* walk, int length, const char* what, std::string* problem) {
  const unsigned char* text = walk->Take(static_cast<std::size_t>(length) + 1);
  if (!text) return Problem(problem, std::string(what) + " cut short");
  // The search includes the final byte, so the first zero has to sit exactly at the end. For
  // length 3, "ABC" and a zero give 3 and pass; "AB" and two zeros give 2, and four letters give
  // 4, and both fail.
  if (TextLength(text, length + 1) != length) {
    return Problem(problem, std::string(what) + " not ended by its zero byte");
  }
  return true;
}

bool ReadRecords4(Walk* walk, const RecordLayout& kind, int count, int* extended,
                  std::string* problem) {
  for (int i = 0; i < count; ++i) {
    // Record and surface bytes are taken in one piece here, since the message names only the kind
    // of record and not the byte where it broke off.
    const unsigned char* record = walk->Take(kind.size + kind.surfaceBytes);
    if (!record) {
      return Problem(problem, "record " + std::to_string(kind.element) +
                                  " cut short");
    }
    const int extra = Signed16(record + kind.extraAt);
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
  // The counts are filled in as the walk goes on, so after a failure they hold only what was read
  // up to there.
  Walk walk(data, size);
  const unsigned char* header = walk.Take(layout::kHeaderSize);
  // The expected bytes contain a zero, which memcmp compares like any other where a string
  // comparison would stop.
  if (!header || std::memcmp(header, "VKR\x1A\x00\x04", layout::kHeaderSize) != 0) {
    return Problem(problem, "no version-4 header");
  }
  constexpr layout::InfoLayout kInfo = layout::kInfo4;
  const unsigned char* info = walk.Take(kInfo.size);
  if (!info) return Problem(problem, "info block cut short");
  const int pskybits = Signed16(info + kInfo.pskybits);
  // This has to come before the shift below, which is undefined for a negative count.
  if (pskybits < 0 || pskybits > layout::kMaxSkyBits) {
    return Problem(problem, "pskybits " + std::to_string(pskybits));
  }
  counts->nameLength = info[kInfo.lenName];
  counts->authorLength = info[kInfo.lenAuthor];
  counts->sectors = static_cast<int>(Unsigned16(info + kInfo.numsectors));
  counts->walls = static_cast<int>(Unsigned16(info + kInfo.numwalls));
  counts->sprites = static_cast<int>(Unsigned16(info + kInfo.numsprites));
  counts->skyCount = 1 << pskybits;
  if (!ReadText(&walk, counts->nameLength, "name", problem) ||
      !ReadText(&walk, counts->authorLength, "author", problem)) {
    return false;
  }
  if (!walk.Take(2 * static_cast<std::size_t>(counts->skyCount))) {
    return Problem(problem, "sky offsets cut short");
  }
  if (!ReadRecords4(&walk, layout::kSector, counts->sectors, &counts->xsectors, problem) ||
      !ReadRecords4(&walk, layout::kWall, counts->walls, &counts->xwalls, problem) ||
      !ReadRecords4(&walk, layout::kSprite, counts->sprites, &counts->xsprites, problem)) {
    return false;
  }
  // Too many bytes are as wrong as too few. The test also ensures that the image is at least a
  // trailer long, so the subtractions below cannot wrap.
  if (walk.left() != layout::kTrailerSize) {
    return Problem(problem, std::to_string(walk.left()) + " bytes after the records instead of " +
                                std::to_string(layout::kTrailerSize));
  }
  const std::uint32_t stored = Unsigned32(data + size - layout::kTrailerSize);
  // The checksum covers everything from the header to the last record and leaves out the trailer
  // that stores it.
  const std::uint32_t computed = support::BitwiseCrc32(data, size - layout::kTrailerSize);
  if (stored != computed) return Problem(problem, "wrong CRC-32 trailer");
  return true;
}
