#pragma once
// Lets GoogleTest show Qt texts as text in its failure messages.
#include <QString>

#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
