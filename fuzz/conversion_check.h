// Holds one run of the in-memory conversion to what the independent reader
// predicts. An empty result means the run was right; anything else says
// what was wrong with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mapup4/convert.h"
#include "support/error_recorder.h"

using support::Report;

// What one run of ConvertMap did.
struct ConversionRun {
  Conversion conversion;
  std::vector<unsigned char> image;  // the image after the call
  std::vector<Report> reports;
};

// Judges `run`, the conversion of `input`.
std::string JudgeConversion(const unsigned char* input, std::size_t size,
                            const ConversionRun& run);

// Converts `input` with a handler that records each report and returns.
ConversionRun RunConversion(const unsigned char* input, std::size_t size);

// Runs the conversion of `input` and judges it.
std::string CheckConversion(const unsigned char* input, std::size_t size);
