// The writer of data files: binary blocks as they are (behind the caller where the system has
// a helper), hex text as whole written lines gathered into large writes.
#include "datafiles/DataFileWriter.h"

#include <cstdio>
#include <new>

#include "datafiles/Transfer.h"
#include "report/Diagnostics.h"
#include "report/Fatal.h"

namespace vorn::datafiles {
namespace {

// Lines of hex text formatted before each write (about 200 KB).
constexpr std::size_t kLinesPerWrite = 4096;

}  // namespace

DataFileWriter::DataFileWriter(const char* name, bool append, std::uint64_t total)
    : name_(name), hexText_(isHexTextName(name)) {
    // Binary mode for both forms: the CR LF of hex text is written explicitly, so the bytes
    // on disk are the same on every system.
    // A replaced file is written beside the old one and takes its place only when complete.
    if (append) {
        output_.target = name;
        output_.file = std::fopen(name, "ab");
    } else if (!platform::openReplacement(name, output_)) {
        output_.file = nullptr;
    }
    if (output_.file == nullptr) reportFatal(FatalCannotOpen, name);
    prepare(total);
}

DataFileWriter::DataFileWriter(const char* name, const platform::Replacement& opened, std::uint64_t total)
    : name_(name), hexText_(isHexTextName(name)), output_(opened) {
    prepare(total);
}

void DataFileWriter::write(const std::uint8_t* data, std::size_t count) {
    if (failure_) return;
    if (!hexText_) {
        if (count > 0 && std::fwrite(data, 1, count, output_.file) != count) fail(errnoText());
        return;
    }
    writeLines(data, count);
}

void DataFileWriter::finish() {
    deferred_ = false;
    if (failure_) fail(*failure_);
    // Buffered data reach the file only here; a full disk often shows up no earlier.
    if (std::fflush(output_.file) != 0) fail(errnoText());
    if (!platform::commitReplacement(output_)) failTransfer("Blad zapisu", name_, errnoText());
}

void DataFileWriter::discard() { platform::discardReplacement(output_); }

void DataFileWriter::prepare(std::uint64_t total) {
    // Binary bytes come in whole blocks, and hex-text lines are buffered here, so the
    // stream passes each on in one system call.
    std::setvbuf(output_.file, nullptr, _IONBF, 0);
    if (hexText_) {
        // Whole lines are gathered and written together: the same bytes as a write per
        // line, with a fraction of the calls.
        chunk_.reset(new (std::nothrow) char[kLinesPerWrite * kHexLineCapacity]);
        if (!chunk_) {
            platform::discardReplacement(output_);
            reportFatal(FatalOutOfMemory, nullptr);
        }
        progress_.emplace((std::string("zapis pliku ") + name_).c_str(), total);
    }
}

void DataFileWriter::writeLines(const std::uint8_t* data, std::size_t count) {
    std::size_t at = 0;
    while (at < count) {
        progress_->update(written_ + at);
        std::size_t used = 0;
        for (std::size_t lines = 0; lines < kLinesPerWrite && count - at >= kHexBytesPerLine; ++lines) {
            encode_(data + at, chunk_.get() + used);
            used += kHexLineCapacity;
            at += kHexBytesPerLine;
        }
        if (at < count && count - at < kHexBytesPerLine && used < kLinesPerWrite * kHexLineCapacity) {
            used += formatHexLine(data + at, static_cast<int>(count - at), chunk_.get() + used);
            at = count;
        }
        if (std::fwrite(chunk_.get(), 1, used, output_.file) != used) {
            fail(errnoText());
            return;
        }
    }
    written_ += count;
}

void DataFileWriter::fail(const std::string& reason) {
    if (deferred_) {
        failure_ = reason;
        return;
    }
    discard();
    failTransfer("Blad zapisu", name_, reason);
}

void writeDataFile(const char* name, const std::uint8_t* data, std::int32_t count, bool append) {
    if (name == nullptr) {
        diag::errorDetail("Nie podano nazwy pliku lub podano ja w zlym miejscu\n");
        reportFatal(FatalBadInstruction, nullptr);
    }
    if (count < 0) count = 0;
    DataFileWriter writer(name, append, static_cast<std::uint64_t>(count));
    writer.write(data, static_cast<std::size_t>(count));
    writer.finish();
}

}  // namespace vorn::datafiles
