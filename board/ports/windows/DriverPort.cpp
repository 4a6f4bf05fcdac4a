// The parallel port through a port I/O library loaded at run time, the role the ppdev driver
// plays on Linux. The library is found by its DLL name and its functions by name, also in
// their decorated 32-bit forms (Name@N, _Name@N). Two families are known: the six
// DlPortIO functions (byte and block calls), and the Inp32/Out32 pair that the port
// libraries of 64-bit Windows export (blocks then go byte by byte, a 32-bit word as its four
// bytes in order, as on the wire).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/windows/WideText.h"
#include "board/ports/PortAccess.h"
#include "board/ports/PortWords.h"
#include "board/ports/windows/PortLibrary.h"

namespace vorn::ports {
namespace {

constexpr char kDefaultLibrary[] = "DlPortIO.dll";
constexpr bool k64Bit = sizeof(void*) == 8;

using ReadUchar = UCHAR(WINAPI*)(ULONG port);
using WriteUchar = void(WINAPI*)(ULONG port, UCHAR value);
using ReadBufferUchar = void(WINAPI*)(ULONG port, PUCHAR buffer, ULONG count);
using ReadBufferUlong = void(WINAPI*)(ULONG port, PULONG buffer, ULONG count);
using WriteBufferUchar = void(WINAPI*)(ULONG port, PUCHAR buffer, ULONG count);
using WriteBufferUlong = void(WINAPI*)(ULONG port, PULONG buffer, ULONG count);
using Inp32 = short(WINAPI*)(short port);
using Out32 = void(WINAPI*)(short port, short value);

// argumentBytes: N of the decorated 32-bit name.
FARPROC lookUp(HMODULE library, const char* name, int argumentBytes) {
    if (FARPROC f = GetProcAddress(library, name)) return f;
    char decorated[64];
    std::snprintf(decorated, sizeof decorated, "%s@%d", name, argumentBytes);
    if (FARPROC f = GetProcAddress(library, decorated)) return f;
    std::snprintf(decorated, sizeof decorated, "_%s@%d", name, argumentBytes);
    return GetProcAddress(library, decorated);
}

template <typename F>
F as(FARPROC f) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(f));
}

struct Functions {
    ReadUchar readUchar = nullptr;
    WriteUchar writeUchar = nullptr;
    ReadBufferUchar readBufferUchar = nullptr;
    ReadBufferUlong readBufferUlong = nullptr;
    WriteBufferUchar writeBufferUchar = nullptr;
    WriteBufferUlong writeBufferUlong = nullptr;
    Inp32 inp32 = nullptr;
    Out32 out32 = nullptr;

    bool blocks() const { return readBufferUchar && readBufferUlong && writeBufferUchar && writeBufferUlong; }
    bool bytes() const { return (readUchar && writeUchar) || (inp32 && out32); }
};

class LibraryPort final : public PortBackend {
public:
    explicit LibraryPort(const Functions& f) : f_(f), blocks_(f.blocks() && f.readUchar && f.writeUchar) {}
    // The library stays loaded to the end of the process: release may run on the console
    // control thread, where unloading a library is not safe.
    ~LibraryPort() override { release(); }

    std::uint8_t read8(std::uint32_t port) override {
        if (!open_) return 0xFF;
        if (f_.readUchar) return f_.readUchar(port);
        return static_cast<std::uint8_t>(f_.inp32(static_cast<short>(port)));
    }
    void write8(std::uint32_t port, std::uint8_t value) override {
        if (!open_) return;
        if (f_.writeUchar) f_.writeUchar(port, value);
        else f_.out32(static_cast<short>(port), static_cast<short>(value));
    }
    void readBlock8(std::uint32_t port, std::uint8_t* data, std::uint32_t count) override {
        if (open_ && blocks_) f_.readBufferUchar(port, data, count);
        else for (std::uint32_t i = 0; i < count; ++i) data[i] = read8(port);
    }
    void writeBlock8(std::uint32_t port, const std::uint8_t* data, std::uint32_t count) override {
        if (open_ && blocks_) f_.writeBufferUchar(port, const_cast<PUCHAR>(data), count);
        else for (std::uint32_t i = 0; i < count; ++i) write8(port, data[i]);
    }
    // The library takes whole words; the bytes are copied so the buffer need not be aligned.
    void readBlock32(std::uint32_t port, std::uint8_t* data, std::uint32_t words) override {
        if (!(open_ && blocks_)) return readBlock8(port, data, words * 4u);
        ULONG chunk[256];
        for (std::uint32_t done = 0; done < words;) {
            std::uint32_t n = words - done > 256 ? 256 : words - done;
            f_.readBufferUlong(port, chunk, n);
            for (std::uint32_t w = 0; w < n; ++w) unpackPortWord(chunk[w], data + 4u * (done + w));
            done += n;
        }
    }
    void writeBlock32(std::uint32_t port, const std::uint8_t* data, std::uint32_t words) override {
        if (!(open_ && blocks_)) return writeBlock8(port, data, words * 4u);
        ULONG chunk[256];
        for (std::uint32_t done = 0; done < words;) {
            std::uint32_t n = words - done > 256 ? 256 : words - done;
            for (std::uint32_t w = 0; w < n; ++w) chunk[w] = packPortWord(data + 4u * (done + w));
            f_.writeBufferUlong(port, chunk, n);
            done += n;
        }
    }
    void release() override { open_ = false; }

private:
    Functions f_;
    bool blocks_;
    volatile bool open_ = true;
};

// The DlPortIO functions, else the Inp32/Out32 pair.
Functions functionsOf(HMODULE library) {
    Functions f;
    f.readUchar = as<ReadUchar>(lookUp(library, "DlPortReadPortUchar", 4));
    f.writeUchar = as<WriteUchar>(lookUp(library, "DlPortWritePortUchar", 8));
    f.readBufferUchar = as<ReadBufferUchar>(lookUp(library, "DlPortReadPortBufferUchar", 12));
    f.readBufferUlong = as<ReadBufferUlong>(lookUp(library, "DlPortReadPortBufferUlong", 12));
    f.writeBufferUchar = as<WriteBufferUchar>(lookUp(library, "DlPortWritePortBufferUchar", 12));
    f.writeBufferUlong = as<WriteBufferUlong>(lookUp(library, "DlPortWritePortBufferUlong", 12));
    if (!(f.readUchar && f.writeUchar)) {
        f.readUchar = nullptr;
        f.writeUchar = nullptr;
        f.inp32 = as<Inp32>(lookUp(library, "Inp32", 4));
        f.out32 = as<Out32>(lookUp(library, "Out32", 8));
    }
    return f;
}

const char* bitness() { return k64Bit ? "64" : "32"; }
const char* otherBitness() { return k64Bit ? "32" : "64"; }

std::string alternatives() {
    return std::string(". Inna biblioteke wskazuje --port dll:NAZWA; bez plyty: --port model:xsv300 (model plyty)");
}

// The file LoadLibrary would have found for a name, looked for in the places it looks (beside
// vorn.exe, the system folders, the current folder, PATH); empty when there is none.
std::string foundFile(const std::string& name) {
    wchar_t path[MAX_PATH];
    DWORD n = SearchPathW(nullptr, platform::wideOfUtf8(name).c_str(), L".dll", MAX_PATH, path, nullptr);
    if (n == 0 || n >= MAX_PATH) return std::string();
    DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::string();
    return platform::utf8OfWide(path);
}

// The names of the libraries a DLL file imports, read from its import table; empty when the
// file is not one or cannot be read. Every offset is checked against the file's size.
std::vector<std::string> importedLibraries(const std::string& path) {
    std::vector<std::string> names;
    std::FILE* f = platform::openNamedFile(path.c_str(), "rb");
    if (f == nullptr) return names;
    std::vector<unsigned char> image;
    unsigned char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0 && image.size() < (64u << 20)) {
        image.insert(image.end(), buffer, buffer + got);
    }
    std::fclose(f);
    const std::size_t size = image.size();
    auto u16 = [&](std::size_t at) -> std::uint32_t {
        return at + 2 <= size ? static_cast<std::uint32_t>(image[at] | image[at + 1] << 8) : 0;
    };
    auto u32 = [&](std::size_t at) -> std::uint32_t {
        return at + 4 <= size ? u16(at) | u16(at + 2) << 16 : 0;
    };
    if (size < 64 || u16(0) != 0x5A4D) return names;  // "MZ"
    const std::size_t pe = u32(0x3C);
    if (pe > size || u32(pe) != 0x4550) return names;  // "PE\0\0"
    const std::uint32_t sections = u16(pe + 6);
    const std::size_t optional = pe + 24;
    const std::size_t optionalSize = u16(pe + 20);
    const std::uint32_t magic = u16(optional);
    const std::size_t directories = optional + (magic == 0x20B ? 112 : magic == 0x10B ? 96 : 0);
    if (directories == optional || directories + 16 > optional + optionalSize) return names;
    const std::uint32_t importRva = u32(directories + 8);  // directory 1: the imports
    // A virtual address as an offset in the file, through the section that holds it.
    auto offsetOf = [&](std::uint32_t rva) -> std::size_t {
        const std::size_t table = optional + optionalSize;
        for (std::uint32_t i = 0; i < sections && i < 96; ++i) {
            const std::size_t s = table + 40u * i;
            const std::uint32_t start = u32(s + 12);
            const std::uint32_t length = u32(s + 16);  // the raw size: what the file holds
            if (rva >= start && rva - start < length) return u32(s + 20) + (rva - start);
        }
        return size;
    };
    if (importRva == 0) return names;
    for (std::size_t d = offsetOf(importRva); d + 20 <= size && names.size() < 256; d += 20) {
        const std::uint32_t nameRva = u32(d + 12);
        if (nameRva == 0) break;
        const std::size_t at = offsetOf(nameRva);
        if (at >= size) break;
        std::string name;
        for (std::size_t i = at; i < size && image[i] != 0 && name.size() < MAX_PATH; ++i)
            name.push_back(static_cast<char>(image[i]));
        names.push_back(name);
    }
    return names;
}

// Whether a library the port library imports can be found; the system's own API sets are
// resolved by the loader and never files.
bool libraryPresent(const std::string& name) {
    if (GetModuleHandleA(name.c_str()) != nullptr) return true;
    if (_strnicmp(name.c_str(), "api-ms-", 7) == 0 || _strnicmp(name.c_str(), "ext-ms-", 7) == 0) return true;
    HMODULE data = LoadLibraryExA(name.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (data == nullptr) return false;
    FreeLibrary(data);
    return true;
}

// Error 126 is the same for a library that is not there and for one that is there but needs a
// library that is not: the second is told by the file that was found and what it misses.
std::string dependencyFailure(const std::string& name, const std::string& found) {
    std::string missing;
    unsigned count = 0;
    for (const std::string& import : importedLibraries(found)) {
        if (libraryPresent(import)) continue;
        missing += (missing.empty() ? "" : ", ") + import;
        ++count;
    }
    std::string text = "Biblioteka portu " + platform::nameAsText(name.c_str()) + " jest (" +
                       platform::nameAsText(found.c_str()) + "), ale nie mozna jej zaladowac: ";
    if (missing.empty()) {
        text += "brak jednej z bibliotek, ktorych ona potrzebuje (blad Windows 126). Zainstaluj ponownie "
                "biblioteke portu razem z jej zaleznosciami";
    } else {
        text += std::string(count == 1 ? "brak biblioteki " : "brak bibliotek ") + missing +
                (count == 1 ? ", ktorej" : ", ktorych") + " ona potrzebuje (blad Windows 126). Zainstaluj " + missing +
                " (" + bitness() + (count == 1 ? "-bitowa" : "-bitowe") + ", zwykle razem z biblioteka portu) obok vorn.exe lub w katalogu systemowym";
    }
    return text;
}

std::string loadFailure(const std::string& given, DWORD code) {
    const std::string name = platform::nameAsText(given.c_str());
    char text[512];
    if (code == ERROR_BAD_EXE_FORMAT) {
        std::snprintf(text, sizeof text,
                      "Biblioteka portu %s nie pasuje do %s-bitowego vorn.exe (blad Windows 193: biblioteka "
                      "%s-bitowa). Zainstaluj %s-bitowa wersje %s albo uzyj %s-bitowego vorn.exe",
                      name.c_str(), bitness(), otherBitness(), bitness(), name.c_str(), otherBitness());
    } else if (const std::string found = code == ERROR_MOD_NOT_FOUND ? foundFile(given) : ""; !found.empty()) {
        return dependencyFailure(given, found) + alternatives();
    } else if (code == ERROR_MOD_NOT_FOUND && k64Bit) {
        return "Brak biblioteki portu " + name + " (blad Windows 126). Zainstaluj 64-bitowa biblioteke portu razem ze "
               "sterownikiem dostepu do portow, obok vorn.exe lub w katalogu systemowym; dzialaja dwa rodzaje: z "
               "funkcjami DlPortIO (DlPortReadPortUchar i pozostale, np. DlPortIO.dll: --port dll:DlPortIO.dll) albo "
               "z funkcjami Inp32/Out32 (np. inpoutx64.dll: --port dll:inpoutx64.dll)" + alternatives();
    } else if (code == ERROR_MOD_NOT_FOUND) {
        std::snprintf(text, sizeof text,
                      "Brak biblioteki portu %s (blad Windows 126). Zainstaluj %s-bitowa biblioteke %s razem ze "
                      "sterownikiem dostepu do portow, obok vorn.exe lub w katalogu systemowym",
                      name.c_str(), bitness(), name.c_str());
    } else {
        std::snprintf(text, sizeof text, "Nie mozna zaladowac biblioteki portu %s (blad Windows %lu)", name.c_str(),
                      static_cast<unsigned long>(code));
    }
    return text + alternatives();
}

}  // namespace

const char* defaultPortSpec() { return "dll:DlPortIO.dll"; }

// A port library is loaded by each process on its own: nothing tells that another holds the port.
bool refusalMeansBusy(const std::string&) { return false; }

const char* portSpecHelp() { return "a port library (default dll:DlPortIO.dll)"; }

std::unique_ptr<PortBackend> openDriverPort(const std::string& spec, std::uint32_t base, std::string& error) {
    (void)base;  // the library takes full port numbers
    std::string name = spec.rfind("dll:", 0) == 0 ? spec.substr(4) : spec;
    if (name.empty()) name = kDefaultLibrary;
    // No message box of the system's own when the library or one it needs is missing.
    UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // Named on the command line: its form there, every letter of it.
    HMODULE library = LoadLibraryW(platform::wideOfUtf8(name).c_str());
    DWORD code = GetLastError();
    SetErrorMode(oldMode);
    if (library == nullptr) {
        error = loadFailure(name, code);
        return nullptr;
    }
    const Functions f = functionsOf(library);
    if (!f.bytes()) {
        error = "Biblioteka portu " + platform::nameAsText(name.c_str()) +
                " nie ma funkcji DlPortReadPortUchar/DlPortWritePortUchar ani Inp32/Out32" + alternatives();
        FreeLibrary(library);
        return nullptr;
    }
    return std::make_unique<LibraryPort>(f);
}

std::string portLibraryReport(std::string& text) {
    // The DlPortIO library is the default; an Inp32/Out32 one is what 64-bit Windows has.
    const char* const names[] = {kDefaultLibrary, k64Bit ? "inpoutx64.dll" : "inpout32.dll"};
    std::string usable;
    for (const char* name : names) {
        UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
        HMODULE library = LoadLibraryA(name);
        DWORD code = GetLastError();
        SetErrorMode(oldMode);
        std::string line = std::string("Biblioteka portu ") + name + ": ";
        if (library == nullptr) {
            char reason[96];
            if (code == ERROR_BAD_EXE_FORMAT) {
                std::snprintf(reason, sizeof reason, "jest, ale %s-bitowa (blad Windows 193)", otherBitness());
            } else {
                std::snprintf(reason, sizeof reason, "brak (blad Windows %lu)", static_cast<unsigned long>(code));
            }
            line += reason;
        } else {
            const Functions f = functionsOf(library);
            if (!f.bytes()) {
                line += "jest, ale bez funkcji DlPortIO ani Inp32/Out32";
            } else {
                line += std::string(f.inp32 ? "jest (funkcje Inp32/Out32)" : "jest (funkcje DlPortIO)") + ", --port dll:" + name;
                if (usable.empty()) usable = name;
            }
            FreeLibrary(library);
        }
        text += line + "\n";
    }
    return usable;
}

}  // namespace vorn::ports
