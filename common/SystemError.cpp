// One table of errno values and their texts; the values are those of <cerrno>, which every
// platform's C library provides.
#include "common/SystemError.h"

#include <array>
#include <cerrno>

namespace vorn {
namespace {

// One row pairs an errno value with its text. The texts are string literals, so the pointers stay
// valid for the whole run.
struct Reason {
    int value;
    const char* text;
};

// std::to_array counts the rows itself, so the conditional EDQUOT row needs no size kept in step.
// Two values may share one text, as EACCES and EPERM do, because only the value is searched for.
const auto kReasons = std::to_array<Reason>({
    {ENOENT, "plik nie istnieje"},
    {EACCES, "brak uprawnien"},
    {EPERM, "brak uprawnien"},
    {EISDIR, "to jest katalog, nie plik"},
    {ENOTDIR, "czesc sciezki nie jest katalogiem"},
    {ENAMETOOLONG, "nazwa jest za dluga"},
    {ELOOP, "za duzo dowiazan symbolicznych w sciezce"},
    {ENOSPC, "brak miejsca na dysku"},
#ifdef EDQUOT  // not in every C library (Windows' has none)
    {EDQUOT, "przekroczony przydzial miejsca na dysku"},
#endif
    {EFBIG, "plik jest za duzy"},
    {EROFS, "system plikow tylko do odczytu"},
    {EMFILE, "za duzo otwartych plikow"},
    {ENFILE, "za duzo otwartych plikow"},
    {EIO, "blad wejscia/wyjscia"},
    {EEXIST, "plik juz istnieje"},
    {ENOMEM, "brak pamieci"},
    {EINVAL, "niepoprawny argument"},
    {EBUSY, "urzadzenie zajete"},
    {ENODEV, "brak urzadzenia"},
    {ENXIO, "brak urzadzenia pod tym adresem"},
    {ENOTTY, "urzadzenie nie obsluguje tej operacji (to nie jest port ppdev)"},
    {ETXTBSY, "plik programu jest zajety"},
    {ENOEXEC, "plik nie jest programem"},
    {EAGAIN, "zasob chwilowo niedostepny"},
    {EINTR, "przerwane sygnalem"},
    {EPIPE, "odbiorca zamknal potok"},
    {ENOSYS, "funkcja niedostepna w tym systemie"},
});

}  // namespace

// Walks the table from the top and returns the first match. Zero has no row, so it comes back as
// "kod bledu systemu 0"; the result is never empty.
std::string systemErrorText(int errnoValue) {
    for (const Reason& r : kReasons) {
        if (r.value == errnoValue) return r.text;
    }
    return "kod bledu systemu " + std::to_string(errnoValue);
}

}  // namespace vorn
