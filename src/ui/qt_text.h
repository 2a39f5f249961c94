#pragma once

#include <QString>

#include <string>

namespace kestrelwick {

// The core's UTF-8 text as Qt shows it.
inline QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace kestrelwick
