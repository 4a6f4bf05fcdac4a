// The runner's data files: the library's reading and writing, with the run's append flag.
#include "datafiles/DataFileReader.h"
#include "datafiles/DataFileWriter.h"
#include "datafiles/FileCopy.h"
#include "runner/ScriptRunner.h"

namespace vorn {

DataBuffer ScriptRunner::readDataFile(const char* name, std::int32_t& length) {
    return datafiles::readDataFile(name, length);
}

void ScriptRunner::writeDataFile(const char* name, const std::uint8_t* data, std::int32_t count) {
    datafiles::writeDataFile(name, data, count, appendOutput);
}

bool ScriptRunner::copyBinaryIntoHexText(const char* source, const char* destination) {
    return datafiles::copyBinaryIntoHexText(source, destination, appendOutput);
}

}  // namespace vorn
