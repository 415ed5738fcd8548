// Preset files made from a text in the factory bank's source format ("preset NAME" and "set PARAM
// GROUP ELEMENT TEXT" lines), by the tool the build makes the factory bank with, from the build's
// compiled definitions: the bank as FOLDER/bank.cbf and each preset as FOLDER/NN.cpf, NN its
// position from 00. For the harness tests (test_host, which defines the tool's and the resources'
// paths). Test code only; called from the test's own thread.
#pragma once

#include "Support/ToolProcess.h"

#include <filesystem>
#include <string>

namespace kel::test {

// Writes the preset files of source into folder (made when missing); the tool's result.
inline CToolResult writePresetFiles(const std::string& source, const std::string& folder) {
    std::filesystem::create_directories(folder);
    return runProgram(HALMIRA_TOOL_PATH,
                      {"factory-bank", HALMIRA_RESOURCE_DIR "/SharedData.kdef",
                       HALMIRA_RESOURCE_DIR "/dynmode-presets.alst", source, folder + "/bank.cbf", folder});
}

} // namespace kel::test
