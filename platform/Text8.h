#pragma once
// The program's 8-bit texts are Windows-1252, as the simulator, the tables and the
// settings files written by Windows programs give them.

#include <QString>
#include <string>
#include <string_view>

QString Text8ToUnicode(std::string_view text);
// Characters without a Windows-1252 code become '?'.
std::string UnicodeToText8(const QString& text);

// A file name that comes as an 8-bit text (Windows-1252 from Windows programs, their
// settings files and the simulator; UTF-8 where a Linux tool wrote it) in the encoding
// of local file names. Text that is valid UTF-8 is taken as UTF-8: a Windows-1252 name
// that also reads as UTF-8 would need pairs such as "\xC3\xA9" ("Ã©"), which names of
// folders do not hold.
std::string LocalFileName(std::string_view text);
