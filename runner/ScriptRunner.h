// The interpreter's one object: the board link plus the script's registers (stat, the status
// memory, the append flag, the base address), and every command operation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "board/BoardLink.h"
#include "datafiles/Transfer.h"

namespace vorn {

class ScriptFile;

class ScriptRunner : public BoardLink {
public:
    ScriptRunner();

    std::uint32_t stat;
    std::uint32_t statusMemory[256] = {};
    bool appendOutput;
    std::uint32_t baseAddress;

    // The script loop; returns at the script's end. With text (vorn -e) the script is that
    // text, and name is what the console and diagnostics call it.
    void runScript(const char* name, const std::string* text = nullptr);

    // Status register and status memory.
    void statCommand(const char* op, const char* operand);

    // Process, timing and console commands.
    void runProgram(const char* commandLine);
    void sleepCommand(std::int32_t milliseconds);
    [[noreturn]] void exitCommand();
    void waitForKey();

    // Data files.
    DataBuffer readDataFile(const char* name, std::int32_t& length);
    void writeDataFile(const char* name, const std::uint8_t* data, std::int32_t count);
    // fileconv from a binary file into a new (not appended) hex-text file, in pieces instead of
    // through a buffer of the whole file; the same bytes and messages. False, with nothing
    // done, for every other pair of forms.
    bool copyBinaryIntoHexText(const char* source, const char* destination);

    // Memory access commands.
    std::uint32_t readbyteCommand(std::uint32_t start, std::uint32_t end);
    void writebyteCommand(std::uint32_t address, const char* digits);
    std::int32_t readBlockToFile(const char* name, std::uint32_t start, std::uint32_t end, bool echo);
    // The range's bytes read from the board, with readBlockToFile's checks (1 byte to 8 MB).
    DataBuffer readRange(std::uint32_t start, std::uint32_t end, std::int32_t& count);
    void writeblockCommand(const char* name, std::uint32_t start, std::uint32_t end);

    // File conversion and comparison.
    void convertDataFile(const char* source, const char* destination);
    std::int32_t compareDataFiles(const char* first, const char* second);

    // FPGA configuration; prepareBitstream turns the name into the .cfg name in place. A chunk
    // size below 1 (none given, 0 or negative) is kDefaultConfigChunk bytes.
    static constexpr std::int32_t kDefaultConfigChunk = 256;
    void configureFpga(std::string& name, std::int32_t chunkSize);
    void prepareBitstream(std::string& name);

    // On-board cores.
    void laCommand(const char* subCommand, const char* argument);
    // la_read into a name ending in .vcd: the capture as a waveform instead of a data file.
    void laReadToVcd(const char* name);
    void i2cWrite(std::uint32_t base, std::uint8_t subAddress, std::uint8_t data);
    std::uint8_t i2cRead(std::uint32_t base, std::uint8_t subAddress);
    void i2cWait(std::uint32_t base);

    // The open script while runScript runs (jumps move its reading position).
    ScriptFile* script = nullptr;
};

extern ScriptRunner runner;

}  // namespace vorn
