// The words after model: in a port setting: which board the model is, and the faults it is
// told to show. Every word lives in one table in ModelOptions.cpp, so a new fault is a field
// here and one line there.
#pragma once

#include <cstdint>
#include <string>

namespace vorn {

enum class ModelBoard { Xsv300, Xsv800, Xsb };

// How the port's chip clears its EPP timeout flag: on the status read that shows it, when a 1
// or a 0 is written to it, or on the second of two status reads in a row.
enum class TimeoutClear : std::uint32_t { Read, Write1, Write0, SecondRead };

// A count option that was not given.
inline constexpr std::uint32_t kModelUnset = 0xFFFFFFFFu;

struct ModelOptions {
    ModelBoard board = ModelBoard::Xsv300;

    // Port and link faults.
    bool noBoard = false;      // noboard: every read gives 0xFF
    bool noEpp = false;        // noepp: the port has no hardware EPP (base+3/base+4 dead)
    bool noWait = false;       // nowait: the wait line never answers a strobe
    bool busyStuck = false;    // busy: XSB busy never clears
    bool eppTimeout = false;   // epptimeout: the port's EPP timeout flag stays set
    bool eppTimeoutOnce = false;  // epptimeout-once: the flag is set at the start and can be cleared
    TimeoutClear timeoutClear = TimeoutClear::Read;  // eppclear=read|write1|write0|read2

    // The port's extended control register (ECP chips): present or not, the mode it starts in,
    // or no ECR where the address aliases the control register (a port decoding 10 bits).
    bool ecr = false;                          // ecr: an ECR, starting in EPP mode (100b)
    std::uint32_t ecrMode = kModelUnset;       // ecr-mode=N: an ECR starting in mode N (0-7)
    bool ecrAlias = false;                     // ecr-alias: the ECR's address reads the control register

    // FPGA configuration faults; counts are 1-based configuration bytes.
    bool initNStuck = false;                   // initn-stuck
    bool doneNever = false;                    // done-never
    std::uint32_t doneEarly = kModelUnset;     // done-early=N
    std::uint32_t readbackMismatch = kModelUnset;  // readback-mismatch=N
    std::uint32_t transferFail = kModelUnset;  // transfer-fail=N
    bool badStatus = false;                    // badstatus: bits 7-6 wrong once configured
    // Other developers' faults (model cores) join here, with their word in ModelOptions.cpp.
    bool laNoMarker = false;                   // la-nomarker: no 'J' in the analyzer's identification block
    std::uint32_t laMemWidth = kModelUnset;    // la-memwidth=N: mem_adr_width in the identification block
    std::uint32_t laDataWidth = kModelUnset;   // la-datawidth=N: data_width (bits)
    std::uint32_t laTrigWidth = kModelUnset;   // la-trigwidth=N: trig_width (bits)
    std::uint32_t laCeWidth = kModelUnset;     // la-cewidth=N: ce_dwidth (bits)
    bool laNoCapture = false;                  // la-nocapture: a started capture never completes
    bool i2cNotReady = false;                  // i2c-notready: the I2C controller stays busy
};

// spec: the whole setting, "model:NAME[,WORD[=VALUE]]...". false: error holds why.
bool parseModelSpec(const std::string& spec, ModelOptions& options, std::string& error);

// Whether a port setting names the model at all (starts with "model:").
bool isModelSpec(const std::string& spec);

// The option words, comma-separated, for messages and help.
std::string modelOptionWords();

}  // namespace vorn
