// fileconv between the forms into a new file, in pieces instead of through a buffer of the
// whole file: the same bytes, messages and warnings as a whole-file read and write.
#pragma once

namespace vorn::datafiles {

// From a binary file into a new (not appended) hex-text file. False, with nothing done, for
// every other pair of forms, when appending, and when the destination would be written in
// place (a device, a pipe, a file with more hard links).
bool copyBinaryIntoHexText(const char* source, const char* destination, bool append);

// From a hex-text file into a new (not appended) binary file. False, with nothing done, for every other pair of forms, when appending, and when the
// destination would be written in place (a device, a pipe, a file with more hard links).
bool copyHexTextIntoBinary(const char* source, const char* destination, bool append);

}  // namespace vorn::datafiles
