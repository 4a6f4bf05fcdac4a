// Writing a data file in either form, the form chosen by its name: a file replaced (written
// beside the old one, which it takes the place of only when complete) or appended to. Every
// failure ends the run; a replaced file is then left as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "datafiles/HexText.h"
#include "platform/Platform.h"
#include "report/Progress.h"

namespace vorn {
namespace datafiles {

// count bytes of data into the file (count 0 or less: an empty file, or nothing appended).
void writeDataFile(const char* name, const std::uint8_t* data, std::int32_t count, bool append);

// A data file being written: opened (replaced, or appended to), given its bytes in pieces,
// then completed. Every failure ends the run; a replaced file is left as it was.
class DataFileWriter {
public:
    DataFileWriter(const char* name, bool append, std::uint64_t total);
    // A replacement opened already (beside the file it replaces).
    DataFileWriter(const char* name, const platform::Replacement& opened, std::uint64_t total);

    // A failure to write is told only by finish: the caller has its reading to end first, with
    // the warnings it gives, as it would before writing a file read whole.
    void deferFailures() { deferred_ = true; }

    // The next bytes: in hex text a whole number of lines, except in the last piece.
    void write(const std::uint8_t* data, std::size_t count);

    void finish();

    // Leaves a replaced file as it was (a failure elsewhere ends the run).
    void discard();

private:
    void prepare(std::uint64_t total);

    void writeLines(const std::uint8_t* data, std::size_t count);

    // Ends the run, or with deferred failures notes the first for finish.
    void fail(const std::string& reason);

    const char* name_;
    bool hexText_;
    platform::Replacement output_;
    std::unique_ptr<char[]> chunk_;
    HexLineEncoder encode_ = bestHexLineEncoder();
    std::optional<Progress> progress_;  // hex text only, shown once the file is open
    std::uint64_t written_ = 0;
    bool deferred_ = false;
    std::optional<std::string> failure_;  // the first deferred failure's reason
};

}  // namespace datafiles
}  // namespace vorn
