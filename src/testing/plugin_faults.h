#ifndef MC_TESTING_PLUGIN_FAULTS_H_
#define MC_TESTING_PLUGIN_FAULTS_H_

#include <map>
#include <string>
#include <vector>

#include "testing/process.h"

namespace mc::testing {

// RunPlugin with no room to grow any file: every write to a file fails
// (with "file too large"), while reading still works and the standard
// streams, which are pipes, are not affected.
ProcessResult RunPluginWithoutWrites(
    const std::vector<std::string>& args, const std::string& home,
    const std::map<std::string, std::string>& extra_env = {},
    const std::string& input = "");

}  // namespace mc::testing

#endif  // MC_TESTING_PLUGIN_FAULTS_H_
