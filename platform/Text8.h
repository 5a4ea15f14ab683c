#pragma once
// The program's 8-bit texts are Windows-1252, as the simulator, the tables and the
// settings files written by Windows programs give them.

#include <QString>
#include <string>
#include <string_view>

QString Text8ToUnicode(std::string_view text);
// Characters without a Windows-1252 code become '?'.
std::string UnicodeToText8(const QString& text);
