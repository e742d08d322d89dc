/*
 * Runs ConvertMap on a private copy of the input and compares the outcome with what
 * ExpectConversion works out from the same bytes. The run is first captured as plain data (status,
 * image, reports), and the judging reads only that capture and the input. Each judge returns at
 * its first mismatch, so a finding names one problem even when several exist.
 */
#include "conversion_check.h"

#include <cstring>

#include "map_reader.h"

namespace {

const char* Describe(const Conversion& conversion) {
  if (conversion.failed()) return "failed";
  return conversion.converted() ? "converted" : "not version 3";
}

// Handles both failing ends, refusal and overflow. The status and the number of reports are
// checked first, because front() needs a non-empty list.
std::string JudgeReport(const Expectation& expected, const ConversionRun& run) {
  if (!run.conversion.failed()) {
    return std::string("status ") + Describe(run.conversion) + " instead of failed";
  }
  if (run.reports.size() != 1) {
    return std::to_string(run.reports.size()) + " reports instead of one";
  }
  const Report& report = run.reports.front();
  const bool refused = expected.end == ConversionEnd::kRefused;
  const char* subSystem = refused ? "MAP" : "IOB";
  // The description is compared only for an overflow; a refusal is matched by subsystem and code
  // alone.
  if (report.subSystem != subSystem || report.code != expected.code ||
      (!refused && report.description != "Read buffer overflow")) {
    return "reported " + report.subSystem + " (" + std::to_string(report.code) +
           "): " + report.description + " instead of " + subSystem + " (" +
           std::to_string(expected.code) + ")";
  }
  if (!run.image.empty()) return "a failed conversion left an image";
  return "";
}

}  // namespace

std::string JudgeConversion(const unsigned char* input, std::size_t size,
                            const ConversionRun& run) {
  const Expectation expected = ExpectConversion(input, size);
  switch (expected.end) {
    case ConversionEnd::kSkipped:
      if (!run.conversion.notVersion3() || !run.reports.empty()) {
        return std::string("status ") + Describe(run.conversion) + " with " +
               std::to_string(run.reports.size()) +
               " reports for a map that is not version 3";
      }
      // The size comparison comes first so that memcmp stays within both buffers; an empty input
      // skips memcmp, as its pointers may be null.
      if (run.image.size() != size ||
          (size > 0 && std::memcmp(run.image.data(), input, size) != 0)) {
        return "a skipped map's image was changed";
      }
      return "";
    case ConversionEnd::kRefused:
    case ConversionEnd::kOverflow:
      return JudgeReport(expected, run);
    case ConversionEnd::kConverted:
      break;
  }

  if (!run.conversion.converted() || !run.reports.empty()) {
    std::string what = std::string("status ") + Describe(run.conversion);
    for (const Report& report : run.reports) {
      what += ", reported " + report.subSystem + " (" +
              std::to_string(report.code) + "): " + report.description;
    }
    return what + " for a map that converts";
  }
  if (static_cast<std::int64_t>(run.image.size()) != expected.version4Size) {
    return "image of " + std::to_string(run.image.size()) +
           " bytes instead of " + std::to_string(expected.version4Size);
  }
  // A matching size does not show that the contents are well formed, so the image is parsed again
  // and its element counts compared.
  ElementCounts counts;
  std::string problem;
  if (!ReadVersion4(run.image.data(), run.image.size(), &counts, &problem)) {
    return "version-4 image unreadable: " + problem;
  }
  if (!(counts == expected.counts)) {
    return "version-4 image holds " + Describe(counts) + " instead of " +
           Describe(expected.counts);
  }
  return "";
}

// `size` must fit in an int32_t, the type of the image's size.
ConversionRun RunConversion(const unsigned char* input, std::size_t size) {
  ConversionRun run;
  MapImage image;
  image.size = static_cast<std::int32_t>(size);
  // An empty input still gets a one-byte block, so the image has a non-null pointer with size 0.
  image.bytes.reset(new char[size > 0 ? size : 1]);
  if (size > 0) std::memcpy(image.bytes.get(), input, size);

  {
    const support::ErrorRecorder recorder;
    run.conversion = ConvertMap(image);
    // The reports are taken while the recorder is still alive; it ends with this block.
    run.reports = recorder.reports();
  }

  // With no block or a size of 0, run.image stays empty, which is what JudgeReport demands after a
  // failure.
  if (image.bytes && image.size > 0) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(image.bytes.get());
    run.image.assign(bytes, bytes + image.size);
  }
  return run;
}

std::string CheckConversion(const unsigned char* input, std::size_t size) {
  return JudgeConversion(input, size, RunConversion(input, size));
}
