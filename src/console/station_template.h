// The sample station's files (examples/station), built into the program so that a new station
// can be written from them wherever the program is installed.
#pragma once

#include <string>
#include <vector>

namespace meridian {

struct TemplateFile {
    std::string path;   // below the drive's root, with "/" ("MERIDIAN/PBBS.CNF")
    std::string bytes;  // exactly as in the sample
};

const std::vector<TemplateFile>& stationTemplate();

}  // namespace meridian
