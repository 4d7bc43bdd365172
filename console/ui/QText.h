#pragma once
// The console's texts are UTF-8 std::strings; Qt's widgets take QString.
#include <QString>
#include <string>

inline QString Q(const std::string &s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
